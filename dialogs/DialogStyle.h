#pragma once
#include <QString>

class QPushButton;

// The light blue sheet shared by the settings and history dialogs.
QString dialogStyleSheet();

// The "设置" and "清空" buttons of the hotkey rows, and the hotkey dialog's "关闭".
void styleHotkeyButton(QPushButton *button);
