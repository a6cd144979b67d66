/*
 * Builds the widgets of one hotkey row and runs the two steps of a row's "设置": capturing a
 * combination in a modal dialog, then checking the text with parseHotkey. These functions keep no
 * state, so callers keep the returned widgets and connect the buttons themselves.
 */
#include "dialogs/HotkeyRows.h"

#include "dialogs/DialogStyle.h"
#include "dialogs/HotkeyCaptureDialog.h"
#include "settings/HotkeyText.h"
#include "settings/WindowOptions.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

HotkeyRow addHotkeyRow(QGridLayout *grid, QWidget *owner, const QString &key, const QString &current)
{
    // Each row holds four widgets and the grid nothing else (rowCount() is 1 for an empty grid).
    const int row = grid->count() / 4;
    auto *title = new QLabel(hotkeyRowTitle(key), owner);
    HotkeyRow out;
    out.value = new QLabel(hotkeyDisplayText(current), owner);
    out.value->setObjectName(QStringLiteral("hotkeyValue_") + key);
    out.value->setStyleSheet(QStringLiteral("color:#555;"));
    for (QLabel *label : {title, out.value})
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    out.set = new QPushButton(QStringLiteral("设置"), owner);
    out.set->setObjectName(QStringLiteral("hotkeySet_") + key);
    out.clear = new QPushButton(QStringLiteral("清空"), owner);
    out.clear->setObjectName(QStringLiteral("hotkeyClear_") + key);
    styleHotkeyButton(out.set);
    styleHotkeyButton(out.clear);
    grid->addWidget(title, row, 0);
    grid->addWidget(out.value, row, 1);
    grid->addWidget(out.set, row, 2);
    grid->addWidget(out.clear, row, 3);
    return out;
}

QString captureRowHotkey(QWidget *parent, const QString &rowTitle)
{
    HotkeyCaptureDialog capture(parent, QStringLiteral("请直接按新的") + rowTitle + QStringLiteral("热键"));
    if (capture.exec() != QDialog::Accepted)
        return QString();
    // The text is trimmed. A cancelled or closed capture gives an empty text, which callers treat
    // as nothing to store.
    return capture.hotkey().trimmed();
}

bool acceptRowHotkey(const QString &text, QWidget *warningParent)
{
    quint32 modifiers = 0, keyCode = 0;
    // The parsed modifiers and key code are discarded; only whether parsing succeeded matters.
    if (parseHotkey(text, modifiers, keyCode))
        return true;
    QMessageBox::warning(warningParent, QStringLiteral("设置热键"), QStringLiteral("热键格式无效，请重新设置。"),
                         QMessageBox::Ok);
    return false;
}
