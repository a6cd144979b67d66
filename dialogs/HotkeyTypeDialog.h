#pragma once
#include "settings/WindowOptions.h"

#include <QDialog>
#include <QMap>
#include <QString>

class QGridLayout;
class QLabel;

// "设置热键": one row per hotkey ("text", "table", then each document type), each set by
// capturing a key press or cleared. Every change leaves at once (hotkeyEdited), for the opener
// to apply and save; closing the dialog undoes nothing.
class HotkeyTypeDialog : public QDialog {
    Q_OBJECT
public:
    HotkeyTypeDialog(const WindowOptions &options, QWidget *parent);

    // A row's "设置": captures a combination for the row. False when nothing changed.
    bool setRow(const QString &rowKey);
    // A row's "清空": the row holds "无".
    void clearRow(const QString &rowKey);

signals:
    // A row was set or cleared ("无").
    void hotkeyEdited(const QString &rowKey, const QString &text);

private:
    void addRow(const QString &rowKey);
    void store(const QString &rowKey, const QString &text);

    WindowOptions options;
    QGridLayout *grid = nullptr;
    QMap<QString, QLabel *> valueLabels;
};
