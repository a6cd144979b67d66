#include "dialogs/HotkeyCaptureDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The key part of a hotkey text: a letter, a digit or f1..f12; empty for any other key.
QString keyWordFor(int key, Qt::KeyboardModifiers mods)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(QLatin1Char(static_cast<char>('a' + (key - Qt::Key_A))));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QChar(QLatin1Char(static_cast<char>('0' + (key - Qt::Key_0))));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);
    // X11 reports a digit pressed with Shift by its shifted symbol ("!" for 1 on the usual
    // layouts); the hotkey means the key, so the symbol goes back to its digit.
    static const int shiftedDigits[] = {Qt::Key_ParenRight, Qt::Key_Exclam,   Qt::Key_At,          Qt::Key_NumberSign,
                                        Qt::Key_Dollar,     Qt::Key_Percent,  Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                        Qt::Key_Asterisk,   Qt::Key_ParenLeft};
    if (mods & Qt::ShiftModifier) {
        for (int digit = 0; digit < 10; ++digit) {
            if (key == shiftedDigits[digit])
                return QString::number(digit);
        }
    }
    return QString();
}

}  // namespace

HotkeyCaptureDialog::HotkeyCaptureDialog(QWidget *parent, const QString &prompt) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置热键"));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(300, 120);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *promptLabel = new QLabel(prompt, this);
    promptLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: #111;"));
    layout->addWidget(promptLabel);
    hintLabel = new QLabel(QStringLiteral("建议使用 Ctrl / Alt / Shift / Super + 字母或数字"), this);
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

bool HotkeyCaptureDialog::event(QEvent *event)
{
    // The server only lets a window that is on screen take the keyboard, and the window
    // manager decides when that is; its activation says so.
    if (event->type() == QEvent::WindowActivate)
        holdKeyboard();
    return QDialog::event(event);
}

void HotkeyCaptureDialog::holdKeyboard()
{
    if (keyboardHeld || !isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow *window = windowHandle();
    if (window && window->setKeyboardGrabEnabled(true)) {
        keyboardHeld = true;
        return;
    }
    // Another client may hold the keyboard for a moment (a menu closing, a key still down).
    if (++holdAttempts < 20)
        QTimer::singleShot(100, this, &HotkeyCaptureDialog::holdKeyboard);
}

void HotkeyCaptureDialog::hideEvent(QHideEvent *event)
{
    if (keyboardHeld) {
        if (QWindow *window = windowHandle())
            window->setKeyboardGrabEnabled(false);
        keyboardHeld = false;
    }
    holdAttempts = 0;
    QDialog::hideEvent(event);
}

QString HotkeyCaptureDialog::hintText() const
{
    return hintLabel->text();
}

void HotkeyCaptureDialog::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
        key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        return;

    QStringList words;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier)
        words << QStringLiteral("ctrl");
    if (mods & Qt::AltModifier)
        words << QStringLiteral("alt");
    if (mods & Qt::ShiftModifier)
        words << QStringLiteral("shift");
    if (mods & Qt::MetaModifier)
        words << QStringLiteral("win");

    const QString keyWord = keyWordFor(key, mods);
    if (words.isEmpty() || keyWord.isEmpty()) {
        hintLabel->setText(QStringLiteral("请按组合键，例如 Ctrl+Alt+S"));
        return;
    }
    words << keyWord;
    captured = words.join(QLatin1Char('+'));
    accept();
}
