#pragma once
#include <QString>

// The arrows the program's style sheets draw on drop-down controls and menu buttons, as
// style-sheet images ("url(...)"), sized by the sheet that uses them. The application style's
// own arrows are sized by the font resolution, which QT_SCREEN_SCALE_FACTORS divides by the
// scale: beside a sheet's pixel sizes they shrink to nothing.
QString downArrowImage();
QString upArrowImage();
