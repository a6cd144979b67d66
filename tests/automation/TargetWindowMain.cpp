// A small window for the automation tests: three big buttons "Save", "Cancel" and "Save as",
// stacked far enough apart to be read as separate lines. Every press, double click and click is
// logged on standard output as tab-separated fields, so a test can tell what was hit and where.
//   geometry <TAB> x <TAB> y <TAB> w <TAB> h <TAB> name   (global coordinates, once shown)
//   ready
//   press|double <TAB> left|right <TAB> globalX <TAB> globalY <TAB> name
//   click <TAB> name
//   synced                                                (the answer to "sync" on standard input)
#include "../capture/XInput.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

#include <unistd.h>

namespace {

void logLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class LoggingButton : public QPushButton {
public:
    explicit LoggingButton(const QString &text) : QPushButton(text)
    {
        connect(this, &QPushButton::clicked, this, [this] { logLine("click\t" + this->text()); });
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        log("press", event);
        QPushButton::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        log("double", event);
        QPushButton::mouseDoubleClickEvent(event);
    }

private:
    void log(const char *what, QMouseEvent *event)
    {
        const char *button = event->button() == Qt::RightButton ? "right" : event->button() == Qt::LeftButton ? "left" : "other";
        logLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                    .arg(QLatin1String(what), QLatin1String(button))
                    .arg(event->globalPos().x())
                    .arg(event->globalPos().y())
                    .arg(text()));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Target"));
    window.setStyleSheet(QStringLiteral("QWidget { background: white; }"
                                        "QPushButton { background: #f0f0f0; border: 2px solid #909090; color: black; }"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(60, 40, 60, 40);
    layout->setSpacing(70);
    QFont font;
    font.setPixelSize(34);
    QList<QPushButton *> buttons;
    for (const char *name : {"Save", "Cancel", "Save as"}) {
        auto *button = new LoggingButton(QString::fromLatin1(name));
        button->setFont(font);
        button->setFixedSize(280, 72);
        layout->addWidget(button);
        buttons << button;
    }
    window.move(300, 120);
    window.show();

    // Report once the window manager has placed the window and its pixels are on the screen:
    // it is exposed only after the manager has framed and placed it, and the round trip of
    // sync() lets the server finish drawing what repaint() sent. The places are the server's
    // (Qt's own idea of a framed window's place can be wrong).
    if (!QTest::qWaitForWindowExposed(&window, 600000))
        return 1;
    window.repaint();
    QGuiApplication::sync();
    for (QPushButton *b : buttons) {
        const QPoint at = xinput::screenPoint(b, QPoint(0, 0));
        logLine(QStringLiteral("geometry\t%1\t%2\t%3\t%4\t%5")
                    .arg(at.x()).arg(at.y()).arg(b->width()).arg(b->height()).arg(b->text()));
    }
    logLine(QStringLiteral("ready"));

    // "sync": every input event the server had given out by now has been handled (and
    // logged) when "synced" is written, so the test knows that its log is complete.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end);
            pending.remove(0, end + 1);
            if (command == "sync") {
                QGuiApplication::sync();
                QCoreApplication::processEvents();
                logLine(QStringLiteral("synced"));
            }
        }
    });
    return app.exec();
}
