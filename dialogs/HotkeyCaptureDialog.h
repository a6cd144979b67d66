#pragma once
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;

// Captures one key combination from a key press: a modifier (Ctrl, Alt, Shift, Super) with a
// letter, a digit or F1..F12. Escape alone cancels; any other press without a usable
// combination only shows a reminder.
//
// While it is open it holds the keyboard, so that a combination which another program (or
// one of our own global hotkeys) has taken still reaches it: the checker can then say who has
// it, and the dialog stays open for another try instead of waiting for a key that never comes.
class HotkeyCaptureDialog : public QDialog {
    Q_OBJECT
public:
    // Returns why a captured combination cannot be used, or an empty text when it can.
    using Checker = std::function<QString(const QString &hotkey)>;

    HotkeyCaptureDialog(QWidget *parent, const QString &prompt);
    ~HotkeyCaptureDialog() override;

    void setChecker(Checker check) { checker = std::move(check); }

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
    void showProblem(const QString &text);

    QLabel *hintLabel = nullptr;
    QString captured;
    Checker checker;
    bool keyboardHeld = false;
    int holdAttempts = 0;
};
