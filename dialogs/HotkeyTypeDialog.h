#pragma once
#include "settings/WindowOptions.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <functional>

class QLabel;

// "设置热键": one row per hotkey ("text", "table", then each document type), each set by
// capturing a key press or cleared. It works on a copy of the options and hands the edited
// rows back (rows()); closing it discards nothing, so whoever opened it applies them however
// the dialog was closed.
class HotkeyTypeDialog : public QDialog {
    Q_OBJECT
public:
    // Why a combination cannot go to the row, given every row's combination; empty when it can.
    using Checker = std::function<QString(const QString &rowKey, const QString &text,
                                          const QMap<QString, QString> &assigned)>;

    HotkeyTypeDialog(const WindowOptions &options, Checker checker, QWidget *parent);

    // A row's "设置": captures a combination for the row. False when nothing changed.
    bool setRow(const QString &rowKey);
    // A row's "清空": the row holds "无".
    void clearRow(const QString &rowKey);

    // Every row ("text", "table", each document type) with its combination as edited.
    QList<QPair<QString, QString>> rows() const { return options.hotkeyRows(); }
    // A row was set or cleared.
    bool changed() const { return changed_; }

private:
    void addRow(const QString &rowKey);

    WindowOptions options;
    Checker checker;
    bool changed_ = false;
    class QGridLayout *grid = nullptr;
    QMap<QString, QLabel *> valueLabels;
};
