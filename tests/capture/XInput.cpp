#include "XInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QVector>
#include <QWidget>
#include <QWindow>

namespace xinput {

bool run(const QStringList &args)
{
    // Keep the event loop running meanwhile: Qt merges motion events that pile up unread,
    // which would flatten a free-hand outline into one segment.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    if (!xdotool.waitForStarted(60000))
        return false;
    waitFor([&] { return xdotool.state() == QProcess::NotRunning; });
    // xdotool has ended, so the server has turned its input into events; a round trip with
    // the server brings them all in.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Qt's logical pixels as the X server's device pixels, on the primary screen (the only one the
// tests have), whose corner Qt keeps in device pixels.
static QPoint toDevice(QPointF logical)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QPointF origin = screen->geometry().topLeft();
    return (origin + (logical - origin) * screen->devicePixelRatio()).toPoint();
}

static QStringList moveTo(QPoint p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

static const QStringList pause{QStringLiteral("sleep"), QStringLiteral("0.05")};

namespace {

// Where this process's widgets last saw the pointer move, in screen coordinates (the X
// event's own root coordinates, scaled back to device pixels, so right wherever Qt thinks the
// window is).
class MotionWatch : public QObject {
public:
    MotionWatch() { qApp->installEventFilter(this); }
    ~MotionWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove && receiver->isWidgetType())
            seen = toDevice(static_cast<QMouseEvent *>(event)->screenPos());
        return false;
    }
    QPoint seen{-1, -1};
};

}  // namespace

void drag(QPoint from, QPoint to, Motion motion)
{
    dragThrough({from, to}, motion);
}

void dragThrough(const QVector<QPoint> &points, Motion motion)
{
    const QStringList press =
        moveTo(points.first()) + pause + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")};
    const QStringList release = pause + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")};
    if (motion == Motion::Paced) {
        QStringList args = press;
        for (int i = 1; i < points.size(); ++i)
            args += pause + moveTo(points.at(i));
        run(args + release);
        return;
    }
    // One move at a time, the next only once a widget here has handled this one: motion
    // events never pile up unread, however late this process gets the processor.
    MotionWatch watch;
    run(press);
    for (int i = 1; i < points.size(); ++i) {
        run(moveTo(points.at(i)));
        waitFor([&] { return watch.seen == points.at(i); });
    }
    run(release);
}

void click(QPoint at, int button)
{
    run(moveTo(at) + pause + QStringList{QStringLiteral("click"), QString::number(button)});
}

void doubleClick(QPoint at)
{
    run(moveTo(at) + pause +
        QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                    QStringLiteral("60"), QStringLiteral("1")});
}

void key(const QString &name)
{
    run({QStringLiteral("key"), name});
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool waitForFocus(QWidget *window, int ms)
{
    return waitFor(
        [window] {
            const QWindow *own = window->window()->windowHandle();
            QWindow *focus = QGuiApplication::focusWindow();
            return own && focus && (focus == own || own->isAncestorOf(focus));
        },
        ms);
}

void settle(int ms)
{
    QGuiApplication::sync();
    QTest::qWait(ms);
}

namespace {

// What xwininfo says of a window: its absolute rectangle, and its parent (0 for the root's
// children).
struct WindowInfo {
    QRect rect;
    quint64 parent = 0;
};

WindowInfo windowInfo(quint64 id)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-children"), QStringLiteral("-stats"), QStringLiteral("-id"), QString::number(id)});
    xwininfo.waitForFinished(60000);
    const QString info = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
    const auto field = [&](const QString &name) {
        const QRegularExpressionMatch m = QRegularExpression(name + QStringLiteral(R"(:\s+(-?\d+))")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    const auto window = [&](const QString &name) {
        const QRegularExpressionMatch m = QRegularExpression(name + QStringLiteral(R"(:\s+0x([0-9a-f]+))")).match(info);
        return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
    };
    WindowInfo result;
    result.rect = QRect(field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                        field(QStringLiteral("Width")), field(QStringLiteral("Height")));
    const quint64 parent = window(QStringLiteral("Parent window id"));
    result.parent = parent == window(QStringLiteral("Root window id")) ? 0 : parent;
    return result;
}

// The window's id as the server knows it now. QWidget::winId() keeps the id of a native
// window that a change of window flags replaced; the QWindow has the new one.
quint64 serverId(QWidget *window)
{
    return window->windowHandle() ? window->windowHandle()->winId() : window->winId();
}

}  // namespace

QPoint shownAt(QWidget *window)
{
    return windowInfo(serverId(window)).rect.topLeft();
}

QPoint screenPoint(QWidget *widget, QPoint local)
{
    const QPointF inWindow = widget->mapTo(widget->window(), local);
    return shownAt(widget->window()) + (inWindow * widget->devicePixelRatioF()).toPoint();
}

QPoint screenCentre(QWidget *widget)
{
    return screenPoint(widget, widget->rect().center());
}

QRect screenRect(QWidget *widget)
{
    return QRect(screenPoint(widget, QPoint(0, 0)), (QSizeF(widget->size()) * widget->devicePixelRatioF()).toSize());
}

QRect shownRect(QWidget *window)
{
    return windowInfo(serverId(window)).rect;
}

QRect shownFrame(QWidget *window)
{
    WindowInfo info = windowInfo(serverId(window));
    for (int guard = 0; guard < 8 && info.parent; ++guard)
        info = windowInfo(info.parent);
    return info.rect;
}

bool showsOnScreen(QWidget *widget)
{
    // The round trip makes sure the server has drawn what this process sent it.
    QGuiApplication::sync();
    const QRect where = screenRect(widget);
    // The whole root window, in device pixels whatever Qt's scaling, as is the widget's own grab.
    QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    screen.setDevicePixelRatio(1.0);
    QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    own.setDevicePixelRatio(1.0);
    return screen.copy(where).toImage().convertToFormat(QImage::Format_RGB32) == own;
}

}  // namespace xinput
