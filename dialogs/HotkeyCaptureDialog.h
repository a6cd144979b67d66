#pragma once
#include <QDialog>
#include <QString>

class QLabel;

// Captures one key combination from a key press: a modifier (Ctrl, Alt, Shift, Super) with a
// letter, a digit or F1..F12. Any other press, Escape included, only shows a reminder: the
// keys never reach the dialog's own handling, so "取消" or the window's close button cancels.
//
// While it is open it holds the keyboard, so that a combination which another program (or
// one of our own global hotkeys) has taken still reaches it instead of starting what it is
// bound to; whether it can be registered is for the registration to find out.
class HotkeyCaptureDialog : public QDialog {
    Q_OBJECT
public:
    HotkeyCaptureDialog(QWidget *parent, const QString &prompt);
    ~HotkeyCaptureDialog() override;

    // The captured text, e.g. "ctrl+alt+s"; empty until a combination is accepted.
    QString hotkey() const { return captured; }
    QString hintText() const;
    // Whether the keyboard is held (only on X11, once the window manager has shown the dialog).
    bool holdsKeyboard() const { return keyboardHeld; }

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void holdKeyboard();

    QLabel *hintLabel = nullptr;
    QString captured;
    bool keyboardHeld = false;
    int holdAttempts = 0;
};
