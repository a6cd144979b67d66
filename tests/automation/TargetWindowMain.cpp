// A small window for the automation tests: three big buttons "Save", "Cancel" and "Save as",
// stacked far enough apart to be read as separate lines. Every press, double click and click is
// logged on standard output as tab-separated fields, so a test can tell what was hit and where.
//   geometry <TAB> x <TAB> y <TAB> w <TAB> h <TAB> name   (global coordinates, once shown)
//   ready
//   press|double <TAB> left|right <TAB> globalX <TAB> globalY <TAB> name
//   click <TAB> name
//   synced                                                (the answer to "sync" on standard input)
#include "../capture/XInput.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

#include <unistd.h>

// Last: Xlib's macros would clash with the names of Qt's headers.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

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
        const char *button = event->button() == Qt::RightButton  ? "right"
                             : event->button() == Qt::LeftButton ? "left"
                                                                 : "other";
        logLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                    .arg(QLatin1String(what), QLatin1String(button))
                    .arg(event->globalPos().x())
                    .arg(event->globalPos().y())
                    .arg(text()));
    }
};

// Proves that every input event the X server gave this process before now has been handled. A
// round trip alone (QGuiApplication::sync) does not: its reply can come in while the events
// before it still wait in the X library's queue for Qt's reading thread, and a log line written
// then misses them. A message sent to the window through the server, from a connection of its
// own once the server has taken in the input, comes in on this process's connection after
// every event given out before it, and Qt takes its events in that order.
class InputBarrier : public QAbstractNativeEventFilter {
public:
    explicit InputBarrier(QWidget *window) : target(window->winId()), display(XOpenDisplay(nullptr))
    {
        if (display)
            marker = XInternAtom(display, "_KARVO_TARGET_BARRIER", False);
        qApp->installNativeEventFilter(this);
    }
    ~InputBarrier() override
    {
        qApp->removeNativeEventFilter(this);
        if (display)
            XCloseDisplay(display);
    }
    InputBarrier(const InputBarrier &) = delete;
    InputBarrier &operator=(const InputBarrier &) = delete;

    // Waits for the marker (an answer that never comes leaves the test's own bound to fail it),
    // then hands Qt's queued input to the widgets.
    bool pass()
    {
        if (!display)
            return false;
        const long number = ++sent;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = marker;
        event.xclient.format = 32;
        event.xclient.data.l[0] = number;
        // No event mask: the server hands the message to the window's own client, this process.
        XSendEvent(display, target, False, NoEventMask, &event);
        XSync(display, False);
        while (arrived < number)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QGuiApplication::sync();
        return true;
    }

    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (client->type != marker || client->window != target)
            return false;
        arrived = long(client->data.data32[0]);
        return true;
    }

private:
    const WId target;
    Display *const display;
    Atom marker = 0;
    long sent = 0;
    long arrived = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Target"));
    window.setStyleSheet(
        QStringLiteral("QWidget { background: white; }"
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
                    .arg(at.x())
                    .arg(at.y())
                    .arg(b->width())
                    .arg(b->height())
                    .arg(b->text()));
    }
    logLine(QStringLiteral("ready"));

    // "sync": every input event the server had given out by now has been handled (and
    // logged) when "synced" is written, so the test knows that its log is complete.
    InputBarrier barrier(&window);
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
            if (command == "sync" && barrier.pass())
                logLine(QStringLiteral("synced"));
        }
    });
    return app.exec();
}
