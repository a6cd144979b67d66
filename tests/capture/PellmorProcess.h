#pragma once
// The program (Pellmor) run as a process, as a user runs it, and a window of the test process
// that shows known text where the tests point.
#include <QProcess>
#include <QRect>
#include <QString>
#include <QWidget>

const QString kPellmor = QStringLiteral(KARVO_BINARY_DIR "/Pellmor");

// A frameless window on top that shows one line of bold text, centred, on white.
class TextWindow : public QWidget {
public:
    TextWindow(const QRect &geometry, const QString &text = QStringLiteral("Hello 42"), int pixelSize = 34);
    // Where the text's characters from..from+count lie in the window.
    QRect textRect(int from, int count) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QFont textFont() const;
    QString text_;
    int pixelSize_;
};

struct ProcessResult {
    int code = -1;
    QString out, err;
    // The JSON document: the line of standard output that starts with "{" (the engine's
    // model loaders print their own progress lines there too).
    QString json() const;
};

// Waits for the process to end and collects what it wrote.
ProcessResult finish(QProcess &process);

// The overlay takes the pointer and the keys once it is the active window and covers the
// whole screen (the window manager may make it full-screen only after it is mapped).
bool overlayReady();
