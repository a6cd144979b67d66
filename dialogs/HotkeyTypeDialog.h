#pragma once
#include "settings/WindowOptions.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <functional>

class QLabel;

// "设置热键": one row per hotkey ("text", "table", then each document type), each set by
// capturing a key press or cleared. It works on a copy of the options and hands every change
// back at once, through the apply function, which stores, registers and saves it; closing the
// dialog therefore discards nothing.
class HotkeyTypeDialog : public QDialog {
    Q_OBJECT
public:
    // Why a combination cannot go to the row, given every row's combination; empty when it can.
    using Checker = std::function<QString(const QString &rowKey, const QString &text,
                                          const QMap<QString, QString> &assigned)>;
    using Apply = std::function<void(const QString &rowKey, const QString &text)>;

    HotkeyTypeDialog(const WindowOptions &options, Checker checker, Apply apply, QWidget *parent);

    // A row's "设置": captures a combination and hands it on. False when nothing changed.
    bool setRow(const QString &rowKey);
    // A row's "清空": hands on "无".
    void clearRow(const QString &rowKey);

private:
    void addRow(const QString &rowKey);

    WindowOptions options;
    Checker checker;
    Apply apply;
    class QGridLayout *grid = nullptr;
    QMap<QString, QLabel *> valueLabels;
};
