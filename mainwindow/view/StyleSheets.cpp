/*
 * Builds the main window's style sheet strings, filling each size through scaled() so it follows
 * the window's scale factor, with std::max floors where small windows would become unreadable.
 * scaleForSize derives the factor from the window size, and scaleChangeMatters decides whether a
 * new factor is worth rebuilding the sheets. Callers work out the scale first, then ask for each
 * sheet with it.
 */
#include "mainwindow/view/StyleSheets.h"

#include "widgets/ArrowImages.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace styles {

int scaled(double scale, int k)
{
    // At scale 0.75, k 10 gives 7.5 and rounds to 8; at scale 0.5, k 5 gives 2.5 and rounds to 3.
    return qRound(scale * k);
}

QString centralSheet()
{
    // Has no placeholders, so its sizes are the same at every scale.
    return QStringLiteral(
        "#appRootFlat { background: #FFFFFF; color: #111; }"
        "#toolbar { background: #FFFFFF; border: 1px solid #C8D8F0; border-radius: 2px; }"
        "#statusBar { background: transparent; border: none; }"
        "#statusLabel { color: #555; font-size: 11px; }"
        "QCheckBox { color: #111; border: none; padding: 3px 4px; font-size: 12px; spacing: 6px; }"
        "QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid #8E8E8E; border-radius: 6px; background: "
        "#FFFFFF; }"
        "QCheckBox::indicator:checked { border: 1px solid #555; background: qradialgradient(cx:0.5, cy:0.5, "
        "radius:0.55, fx:0.5, fy:0.5, stop:0 #333333, stop:0.36 #333333, stop:0.42 #FFFFFF, stop:1 #FFFFFF); }"
        "QLabel { font-size: 11px; }"
        "QComboBox { background: #FFFFFF; color: #111; border: 1px solid #8E8E8E; border-radius: 3px; padding: 2px "
        "22px 2px 8px; min-height: 20px; font-size: 12px; }");
}

int toolbarFontPx(double scale)
{
    return scaled(scale, 12);
}

QString menuButtonSheet(double scale)
{
    // The arrow box never drops below 6 px, and its right margin never below 2 px. At scale 0.5,
    // 10 becomes 5 and is raised to 6, while 4 becomes 2 and stays.
    return QStringLiteral("QPushButton { font-size: %1px; }"
                          "QPushButton::menu-indicator { image: %2; subcontrol-origin: padding;"
                          " subcontrol-position: right center; width: %3px; height: %3px; right: %4px; }")
        .arg(toolbarFontPx(scale))
        .arg(downArrowImage())
        .arg(std::max(6, scaled(scale, 10)))
        .arg(std::max(2, scaled(scale, 4)));
}

QString toolbarButtonSheet(double scale)
{
    // %2 and %3 are the vertical and horizontal padding. At scale 0.5 the horizontal 10 would be
    // 5, but it is held at 8.
    return QStringLiteral("QPushButton { background-color: #F8FBFF; color: #111111; border: 1px solid #9EB9DC; "
                          "border-radius: 2px; font-size: %1px; padding: %2px %3px; font-weight: normal; }"
                          "QPushButton:hover { background-color: #EAF3FF; border-color: #6F9DD6; }"
                          "QPushButton:pressed { background-color: #DDEBFA; }"
                          "QPushButton:disabled { color: #999999; background-color: #F3F3F3; border-color: #C8C8C8; }")
        .arg(toolbarFontPx(scale))
        .arg(std::max(2, scaled(scale, 2)))
        .arg(std::max(8, scaled(scale, 10)));
}

QString checkableButtonSheet(double scale, bool accent)
{
    // Both extra rules are appended after the base sheet. For equal selectors the later rule wins,
    // so the accent colours and border replace the base ones.
    QString sheet = toolbarButtonSheet(scale) +
                    QStringLiteral("QPushButton:checked { background-color: #DDEBFA; border-color: #5A8DEE; }");
    if (accent)
        sheet += QStringLiteral("QPushButton { color: #1F5FBF; border-color: #5A8DEE; background-color: #EAF3FF; }");
    return sheet;
}

QString resultEditSheet(double scale)
{
    // Font size and padding have no floor: at 0.5, font 13 gives 6.5, rounded to 7 px, and padding
    // 10 gives 5 px. Only the corner radius is held at 2.
    return QStringLiteral("QTextEdit { font-size: %1px; line-height: 1.5; padding: %2px; border: 1px solid #B9CCE5; "
                          "border-radius: %3px; background-color: #FFFFFF; color: #111111; }"
                          "QTextEdit:focus { border-color: #6F9DD6; }")
        .arg(scaled(scale, 13))
        .arg(scaled(scale, 10))
        .arg(std::max(2, scaled(scale, 5)));
}

QString statusLabelSheet(double scale)
{
    // All status texts share this size and never go below 9 px. At scale 0.5, 11 gives 5.5,
    // rounded to 6, then raised to 9.
    return QStringLiteral("color: #555555; font-size: %1px;").arg(std::max(9, scaled(scale, 11)));
}

QString failureLabelSheet(double scale)
{
    return QStringLiteral("color: #c62828; font-size: %1px;").arg(std::max(9, scaled(scale, 11)));
}

QString httpStatusSheet(double scale, bool running)
{
    // Green while the service runs, otherwise the same grey and size as the plain status label.
    return QStringLiteral("color: %1; font-size: %2px;")
        .arg(running ? QStringLiteral("#2e7d32") : QStringLiteral("#555555"))
        .arg(std::max(9, scaled(scale, 11)));
}

QString hotkeyHintSheet(double scale)
{
    return QStringLiteral("color: #555555; font-size: %1px; border: 1px solid #E1E7F0; background: #FFFFFF;")
        .arg(std::max(9, scaled(scale, 11)));
}

QString progressBarSheet()
{
    return QStringLiteral("QProgressBar { background: #E6E6E6; border: none; border-radius: 2px; }"
                          "QProgressBar::chunk { background: #5A8DEE; border-radius: 2px; }");
}

QString menuSheet(double scale)
{
    // The frame padding (%2) has no floor: at 0.5 it is 3, from 2.5 rounded. Item padding is held
    // at 4 px vertically and 8 px horizontally.
    return QStringLiteral(
               "QMenu { background-color: #FFFFFF; border: 1px solid #A9A9A9; border-radius: %1px; padding: %2px; }"
               "QMenu::item { padding: %3px %4px; border-radius: %5px; }"
               "QMenu::item:selected { background-color: #DCDCDC; color: #111111; }")
        .arg(std::max(2, scaled(scale, 5)))
        .arg(scaled(scale, 5))
        .arg(std::max(4, scaled(scale, 8)))
        .arg(std::max(8, scaled(scale, 20)))
        .arg(std::max(2, scaled(scale, 3)));
}

QString checkBoxSheet(double scale)
{
    return QStringLiteral("QCheckBox { color: #111; font-size: %1px; spacing: %2px; }")
        .arg(std::max(9, scaled(scale, 12)))
        .arg(std::max(3, scaled(scale, 6)));
}

QString comboBoxSheet(double scale)
{
    // The right padding leaves room for the drop-down arrow: 22 px at scale 1, never under 12.
    return QStringLiteral(
               "QComboBox { background: #FFFFFF; color: #111; border: 1px solid #8E8E8E; border-radius: 3px; "
               "padding: 2px %1px 2px %2px; font-size: %3px; }")
        .arg(std::max(12, scaled(scale, 22)))
        .arg(std::max(4, scaled(scale, 8)))
        .arg(std::max(9, scaled(scale, 12)));
}

int centralFontPx(int baseFontPx, double scale)
{
    // A base of 14 at scale 0.6 gives 8.4, rounded to 8, then raised to 9.
    return std::max(9, qRound(baseFontPx * scale));
}

double scaleForSize(const QSize &size, int baseWidth, int baseHeight)
{
    // The tighter side decides. A 900×300 window against a 1200×600 reference gives min(0.75, 0.5)
    // = 0.5.
    const double t =
        std::min(static_cast<double>(size.width()) / baseWidth, static_cast<double>(size.height()) / baseHeight);
    // A window larger than the reference is held at 1.0, and anything under half size at 0.5.
    return std::min(1.0, std::max(0.5, t));
}

bool scaleChangeMatters(double from, double to, int baseWidth, int baseHeight)
{
    // A change of exactly one step must count; the quotients are not exact in binary.
    const double step = 1.0 / std::max(baseWidth, baseHeight);
    // For a 1200×800 reference the step is 1/1200. A one-pixel width change, when width is the
    // deciding side, counts; a smaller drift does not.
    return std::fabs(to - from) >= step - 1e-12;
}

}  // namespace styles
