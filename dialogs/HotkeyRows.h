#pragma once
#include <QString>

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

// One hotkey row of the settings dialog's hotkey page and of the hotkey-type dialog: its
// title, the combination it holds ("未设置" for none) and its "设置" and "清空" buttons, in
// the next row of a four-column grid. The widgets are named after the row key
// ("hotkeyValue_text", "hotkeySet_text", "hotkeyClear_text").
struct HotkeyRow {
    QLabel *value = nullptr;
    QPushButton *set = nullptr;
    QPushButton *clear = nullptr;
};
HotkeyRow addHotkeyRow(QGridLayout *grid, QWidget *owner, const QString &rowKey, const QString &current);

// A row's "设置": captures a combination in a dialog over parent, prompted with the row's
// title; empty when the capture was cancelled.
QString captureRowHotkey(QWidget *parent, const QString &rowTitle);
// Whether a captured text is a hotkey a row may hold; when not, a warning over warningParent
// says so. (The capture only gives such texts: this guards the rows against any other.)
bool acceptRowHotkey(const QString &text, QWidget *warningParent);
