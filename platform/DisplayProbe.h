#pragma once
#include <QString>

// Qt's X11 platform ends the process (abort, exit code 134, "Reinstalling the application may
// fix this problem") when it cannot connect to the display that DISPLAY names. Asked before
// the application object is made, a display that is not set and one that cannot be opened
// are treated alike: Qt runs on its offscreen platform, the modes that need no screen run as
// usual, and those that need one say why there is none.

// Chooses Qt's platform for this process (QT_QPA_PLATFORM, when it is unset or "xcb") and
// returns why there is no X11 display ("DISPLAY is not set", "cannot open X11 display :9");
// empty when there is one, or when the user asked Qt for another platform.
QString chooseQtPlatform();

// What chooseQtPlatform() found; empty when it was not called.
QString noDisplayReason();
