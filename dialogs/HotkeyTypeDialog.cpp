/*
 * Lets the user set or clear each hotkey row on a copy of the window options, one grid row per
 * entry of hotkeyRows(), in its order. Both "设置" and "清空" end in store, which updates the copy and
 * the row's label and emits hotkeyEdited at once. Each change is therefore reported as it is made,
 * and "关闭" only closes the dialog.
 */
#include "dialogs/HotkeyTypeDialog.h"

#include "dialogs/DialogStyle.h"
#include "dialogs/HotkeyRows.h"
#include "settings/HotkeyText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HotkeyTypeDialog::HotkeyTypeDialog(const WindowOptions &current, QWidget *parent) : QDialog(parent), options(current)
{
    setWindowTitle(QStringLiteral("设置热键"));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(520, 430);
    setObjectName(QStringLiteral("hotkeyTypeDialog"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("请选择要设置的热键类型"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 13px; color: #111;"));
    layout->addWidget(heading);

    grid = new QGridLayout;
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Equal stretch on the four columns shares the width evenly between the title, the value and
    // the two buttons.
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    layout->addLayout(grid);
    for (const auto &row : options.hotkeyRows())
        addRow(row.first);

    layout->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    styleHotkeyButton(close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(close);
    layout->addLayout(bottom);
}

void HotkeyTypeDialog::addRow(const QString &key)
{
    const HotkeyRow row = addHotkeyRow(grid, this, key, options.hotkeyOfRow(key));
    valueLabels.insert(key, row.value);
    // Each lambda captures its row's key by value, so each button acts on its own row. setRow's
    // result is not used here.
    connect(row.set, &QPushButton::clicked, this, [this, key] { setRow(key); });
    connect(row.clear, &QPushButton::clicked, this, [this, key] { clearRow(key); });
}

bool HotkeyTypeDialog::setRow(const QString &key)
{
    const QString text = captureRowHotkey(this, hotkeyRowTitle(key));
    // A format warning is said on the main window, like every other hotkey message.
    if (text.isEmpty() || !acceptRowHotkey(text, parentWidget()))
        return false;
    store(key, text);
    return true;
}

void HotkeyTypeDialog::clearRow(const QString &key)
{
    // Clearing stores the text "无", not an empty string, and the label shows it through
    // hotkeyDisplayText like any other value.
    store(key, QStringLiteral("无"));
}

void HotkeyTypeDialog::store(const QString &key, const QString &text)
{
    options.setHotkeyOfRow(key, text);
    // The label shows what options holds for the row after the set, read back from it, while the
    // signal carries the text that was passed in.
    valueLabels.value(key)->setText(hotkeyDisplayText(options.hotkeyOfRow(key)));
    emit hotkeyEdited(key, text);
}
