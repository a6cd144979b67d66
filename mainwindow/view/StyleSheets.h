#pragma once
#include <QSize>
#include <QString>

// The main window's one light palette as style sheets, with every size multiplied by the
// window's scale factor (0.5 .. 1.0) and some kept above a floor so small windows stay legible.
namespace styles {

// qRound(scale * k): halves away from zero.
int scaled(double scale, int k);

QString centralSheet();
// The pixel size of the toolbar buttons' labels.
int toolbarFontPx(double scale);
QString toolbarButtonSheet(double scale);
// The menu button of the toolbar keeps the application style's look but takes the labels'
// size: without a size of its own it would follow the desktop's font resolution (twice the
// size of the others at Xft.dpi 192) instead of the window's scale. Its arrow is sized by the
// window's scale too, not by the font resolution (widgets/ArrowImages.h).
QString menuButtonSheet(double scale);
// The toolbar sheet with a rule for the checked state; accent colours while `accent` is on.
QString checkableButtonSheet(double scale, bool accent);
QString resultEditSheet(double scale);
QString statusLabelSheet(double scale);
// The status bar's text while it reports a failed recognition.
QString failureLabelSheet(double scale);
QString httpStatusSheet(double scale, bool running);
QString hotkeyHintSheet(double scale);
QString progressBarSheet();
QString menuSheet(double scale);
// The sheet of a hidden check box or of the hidden hotkey choice.
QString checkBoxSheet(double scale);
QString comboBoxSheet(double scale);

// The pixel size of the central area's font at this scale.
int centralFontPx(int baseFontPx, double scale);

// The scale a window of this size calls for, against the reference size: it only shrinks,
// never grows past 1.0, and stops at 0.5.
double scaleForSize(const QSize &size, int baseWidth, int baseHeight);
// Whether going from one scale to the other is worth rebuilding the sheets: a change of at
// least one pixel's worth of the larger reference side.
bool scaleChangeMatters(double from, double to, int baseWidth, int baseHeight);

}  // namespace styles
