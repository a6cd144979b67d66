#include "dialogs/HotkeyTypeDialog.h"

#include "dialogs/DialogStyle.h"
#include "dialogs/HotkeyCaptureDialog.h"
#include "dialogs/HotkeyRows.h"
#include "settings/HotkeyText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

HotkeyTypeDialog::HotkeyTypeDialog(const WindowOptions &current, Checker check, QWidget *parent)
    : QDialog(parent), options(current), checker(std::move(check))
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
    connect(row.set, &QPushButton::clicked, this, [this, key] { setRow(key); });
    connect(row.clear, &QPushButton::clicked, this, [this, key] { clearRow(key); });
}

bool HotkeyTypeDialog::setRow(const QString &key)
{
    HotkeyCaptureDialog capture(this, QStringLiteral("请直接按新的") + hotkeyRowTitle(key) + QStringLiteral("热键"));
    capture.setChecker([this, key](const QString &text) {
        if (!checker)
            return QString();
        QMap<QString, QString> assigned;
        for (const auto &row : options.hotkeyRows())
            assigned.insert(row.first, row.second);
        return checker(key, text, assigned);
    });
    if (capture.exec() != QDialog::Accepted)
        return false;
    const QString text = capture.hotkey().trimmed();
    if (text.isEmpty())
        return false;
    quint32 modifiers = 0;
    quint32 keyCode = 0;
    if (!parseHotkey(text, modifiers, keyCode)) {
        // Said on the main window, like every other hotkey message.
        QMessageBox::warning(parentWidget(), QStringLiteral("设置热键"), QStringLiteral("热键格式无效，请重新设置。"),
                             QMessageBox::Ok);
        return false;
    }
    options.setHotkeyOfRow(key, text);
    changed_ = true;
    valueLabels.value(key)->setText(hotkeyDisplayText(options.hotkeyOfRow(key)));
    return true;
}

void HotkeyTypeDialog::clearRow(const QString &key)
{
    const QString none = QStringLiteral("无");
    options.setHotkeyOfRow(key, none);
    changed_ = true;
    valueLabels.value(key)->setText(QStringLiteral("未设置"));
}
