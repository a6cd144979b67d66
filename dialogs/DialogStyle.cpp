/*
 * Builds the style sheet shared by the dialogs and a separate look for hotkey buttons, both in the
 * same light blue palette.
 */
#include "dialogs/DialogStyle.h"

#include "widgets/ArrowImages.h"

#include <QPushButton>

// The two placeholders are filled by arg: %1 takes the down-arrow image for both the combo box and
// the spin box's lower button, %2 the up-arrow image. The spin box's 22px right padding keeps its
// text clear of the 20px buttons. The checked checkbox gradient stays dark out to 36% of the
// radius and turns white by 42%, drawing a dot inside the round indicator. Zero-height add-line
// and sub-line rules remove the arrow buttons of vertical scroll bars.
QString dialogStyleSheet()
{
    // A combo box or spin box given a border of its own is drawn by the style sheet alone:
    // Fusion no longer draws its arrows then, and squeezes the spin box's buttons into the
    // padding. Every arrow and button is therefore spelled out here, down to the file
    // dialogs that inherit this sheet from the dialog that opens them.
    return QStringLiteral(
               "QDialog { background: #FFFFFF; color: #111111; }"
               "QWidget { color: #111111; font-size: 12px; }"
               "QTabWidget::pane { border: 1px solid #C8D8F0; background: #FFFFFF; top: -1px; }"
               "QTabBar::tab { background: #F8FBFF; color: #111111; border: 1px solid #C8D8F0; border-bottom: none;"
               " padding: 5px 14px; margin-right: 2px; }"
               "QTabBar::tab:selected { background: #FFFFFF; border-color: #9EB9DC; }"
               "QTabBar::tab:hover { background: #EAF3FF; }"
               "QPushButton { background-color: #F8FBFF; color: #111111; border: 1px solid #9EB9DC; border-radius: 2px;"
               " padding: 4px 12px; min-height: 20px; font-weight: normal; }"
               "QPushButton:hover { background-color: #EAF3FF; border-color: #6F9DD6; }"
               "QPushButton:pressed { background-color: #DDEBFA; }"
               "QPushButton:disabled { color: #999999; background-color: #F3F3F3; border-color: #C8C8C8; }"
               "QLineEdit, QComboBox, QSpinBox { background: #FFFFFF; color: #111111; border: 1px solid #B9CCE5;"
               " border-radius: 2px; padding: 3px 6px; min-height: 20px; }"
               "QLineEdit:focus, QComboBox:focus, QSpinBox:focus { border-color: #6F9DD6; }"
               "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 20px;"
               " border-left: 1px solid #C8D8F0; background: #F8FBFF; }"
               "QComboBox::down-arrow { image: %1; width: 10px; height: 10px; }"
               "QSpinBox { padding-right: 22px; }"
               "QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 20px;"
               " border-left: 1px solid #C8D8F0; background: #F8FBFF; }"
               "QSpinBox::up-button { subcontrol-position: top right; }"
               "QSpinBox::down-button { subcontrol-position: bottom right; border-top: 1px solid #C8D8F0; }"
               "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: #EAF3FF; }"
               "QSpinBox::up-arrow { image: %2; width: 9px; height: 9px; }"
               "QSpinBox::down-arrow { image: %1; width: 9px; height: 9px; }"
               "QComboBox QAbstractItemView { background: #FFFFFF; color: #111111; border: 1px solid #B9CCE5;"
               " selection-background-color: #EAF3FF; selection-color: #111111; outline: 0; }"
               "QCheckBox { spacing: 6px; }"
               "QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid #8E8E8E; border-radius: 6px;"
               " background: #FFFFFF; }"
               "QCheckBox::indicator:checked { border: 1px solid #555555; background: qradialgradient(cx:0.5, cy:0.5,"
               " radius:0.55, fx:0.5, fy:0.5, stop:0 #333333, stop:0.36 #333333, stop:0.42 #FFFFFF, stop:1 #FFFFFF); }"
               "QTableWidget { background: #FFFFFF; alternate-background-color: #F8FBFF; gridline-color: #D9E4F2;"
               " border: 1px solid #B9CCE5; selection-background-color: #EAF3FF; selection-color: #111111; }"
               "QHeaderView::section { background: #F8FBFF; color: #111111; border: 1px solid #C8D8F0; padding: 4px;"
               " font-weight: normal; }"
               "QScrollBar:vertical { background: #F5F8FC; width: 12px; margin: 0; }"
               "QScrollBar::handle:vertical { background: #C8D8F0; min-height: 28px; border-radius: 2px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }")
        .arg(downArrowImage(), upArrowImage());
}

// Gives one button the dialog's push-button colours with tighter padding; being set on the button
// itself, these rules take precedence over any sheet the button inherits from its dialog.
void styleHotkeyButton(QPushButton *button)
{
    button->setMinimumHeight(26);
    // The button stretches to take spare width in its layout but keeps a fixed height, at least
    // the 26 pixels set above.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: #F8FBFF; color: #111; border: 1px solid "
                                         "#9EB9DC; border-radius: 2px; padding: 3px 10px; font-weight: normal; }"
                                         "QPushButton:hover { background-color: #EAF3FF; border-color: #6F9DD6; }"
                                         "QPushButton:pressed { background-color: #DDEBFA; }"));
}
