/*
 * A modal dialog that waits for one key press made of at least one modifier plus a letter, digit
 * or F1–F12. It stores that press in captured as lowercase text joined by "+", such as
 * "ctrl+alt+s", and accepts. Any other press replaces the hint text and keeps the dialog waiting.
 * Cancel rejects the dialog.
 */
#include "mainwindow/HotkeyCaptureDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

HotkeyCaptureDialog::HotkeyCaptureDialog(QWidget *parent, const QString &prompt)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置热键"));
    setModal(true);
    // Removes the title bar's context help button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(300, 120);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *promptLabel = new QLabel(prompt, this);
    promptLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: #111;"));
    layout->addWidget(promptLabel);
    hintLabel = new QLabel(QStringLiteral("建议使用 Ctrl / Alt / Shift / Win + 字母或数字"), this);
    hintLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: #666;"));
    hintLabel->setWordWrap(true);
    layout->addWidget(hintLabel);

    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setFixedSize(70, 24);
    // The button must not take the keys: with focus on it, Space would press it.
    cancel->setFocusPolicy(Qt::NoFocus);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    layout->addLayout(row);
}

HotkeyCaptureDialog::~HotkeyCaptureDialog() = default;

// Returns the current hint, which changes after a press that could not be used.
QString HotkeyCaptureDialog::hintText() const
{
    return hintLabel->text();
}

void HotkeyCaptureDialog::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // A bare modifier press is ignored, so holding Ctrl before pressing S does not trigger the
    // error hint.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt
        || key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        return;

    QStringList words;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Modifier words always come in the order ctrl, alt, shift, win, whatever the press order. For
    // example, pressing Shift, then Ctrl, then F5 gives "ctrl+shift+f5".
    if (mods & Qt::ControlModifier)
        words << QStringLiteral("ctrl");
    if (mods & Qt::AltModifier)
        words << QStringLiteral("alt");
    if (mods & Qt::ShiftModifier)
        words << QStringLiteral("shift");
    if (mods & Qt::MetaModifier)
        words << QStringLiteral("win");

    QString keyWord;
    // Qt's key codes for A–Z and 0–9 are contiguous, so the offset from Key_A or Key_0 gives the
    // character. Letters come out lowercase.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        keyWord = QChar(QLatin1Char(static_cast<char>('a' + (key - Qt::Key_A))));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        keyWord = QChar(QLatin1Char(static_cast<char>('0' + (key - Qt::Key_0))));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        keyWord = QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);

    // A lone "S" has no modifier and Ctrl+Space has no usable key, so both only update the hint.
    if (words.isEmpty() || keyWord.isEmpty()) {
        hintLabel->setText(QStringLiteral("请按组合键，例如 Ctrl+Alt+S"));
        return;
    }
    words << keyWord;
    captured = words.join(QLatin1Char('+'));
    accept();
}
