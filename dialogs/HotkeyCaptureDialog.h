#pragma once
#include <QDialog>
#include <QString>

class QLabel;

// Captures one key combination from a key press: a modifier (Ctrl, Alt, Shift, Win) with a
// letter, a digit or F1..F12. Any other press only shows a reminder; Escape does not close it
// ("取消" and the window's close button do), because every key belongs to the capture.
class HotkeyCaptureDialog : public QDialog {
    Q_OBJECT
public:
    HotkeyCaptureDialog(QWidget *parent, const QString &prompt);
    ~HotkeyCaptureDialog() override;

    // The captured text, e.g. "ctrl+alt+s"; empty until a combination is accepted.
    QString hotkey() const { return captured; }
    QString hintText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *hintLabel = nullptr;
    QString captured;
};
