/*
 * Covers the primary screen with a picker that reads the pointer on a timer, finds the window
 * under it and, once the pointer rests, marks that window (or a control inside it) with a frame
 * and a hint. The constructor grabs a still picture of the screen, installs an application-wide
 * event filter and starts a polling chain in which each poll schedules the next until finish()
 * sets done. A left press, Escape or a close all end the picking through finish(), which returns
 * true only once, so only the first of them emits a signal.
 */
#include "capture/WidgetPicker.h"

#include "capture/ControlSearch.h"
#include "platform/ScreenGrab.h"
#include "platform/WindowPicking.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// How long the pointer must rest on a window before it is marked, and how often it is read.
constexpr qint64 kRestMs = 200;
// At 16 ms the pointer is read about sixty times a second; a window is marked at the first poll at
// least 200 ms after it came under the pointer.
constexpr int kPollMs = 16;
// While the pointer stands still the lookup is repeated at most every 250 ms, so a window that
// appears under a resting pointer is still found.
constexpr qint64 kLookupRefreshMs = 250;
// Titles are cut to this many characters before they are shown or emitted.
constexpr int kMaxTitle = 255;

bool isWindowMode(const QString &mode)
{
    return mode == QLatin1String("window");
}

}  // namespace

WidgetPicker::WidgetPicker(const QString &pickMode)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), mode(pickMode)
{
    // Owners may take the signal through a queued connection.
    qRegisterMetaType<quintptr>("quintptr");
    setWindowTitle(isWindowMode(mode) ? QStringLiteral("窗口截图 - 点击选择窗口，ESC退出")
                                      : QStringLiteral("控件截图 - 点击选择控件，ESC退出"));

    screenMapping = ScreenGrab::primaryMapping();
    // An empty primary geometry falls back to a fixed rectangle used as both the logical and the
    // device area.
    if (screenMapping.logical().isEmpty())
        screenMapping = ScreenMapping(QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080));
    screenPicture = ScreenGrab::grabPrimaryScreen();
    // Without a picture the picker is made translucent instead, and paintEvent draws nothing.
    if (screenPicture.isNull())
        setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // The picker ignores the mouse itself, so the picking press is seen only through the
    // application-wide filter below.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setCursor(Qt::CrossCursor);
    setGeometry(screenMapping.logical());

    hintLabel = new QLabel(isWindowMode(mode) ? QStringLiteral("点击选择窗口") : QStringLiteral("点击选择控件"), this);
    hintLabel->setStyleSheet(QStringLiteral(
        "QLabel { background-color: #E6EDFC; color: #333; padding: 10px 20px; border-radius: 5px; font-size: 16px; }"));
    hintLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hintLabel->move(20, 20);
    hintLabel->adjustSize();
    hintLabel->show();

    highlight = new QLabel(this);
    highlight->setStyleSheet(
        QStringLiteral("QLabel { border: 3px solid #81B6E6; background-color: rgba(129, 182, 230, 100); }"));
    highlight->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    highlight->hide();

    // The press that picks may arrive at any window of the application, not only this one.
    qApp->installEventFilter(this);

    show();
    raise();
    activateWindow();
    // Starts the polling chain.
    QTimer::singleShot(50, this, &WidgetPicker::checkMousePosition);
}

WidgetPicker::~WidgetPicker()
{
    qApp->removeEventFilter(this);
}

bool WidgetPicker::finish()
{
    // Escape and the close it triggers both call this; the second gets false and emits nothing.
    if (done)
        return false;
    done = true;
    qApp->removeEventFilter(this);
    return true;
}

quintptr WidgetPicker::chooseTarget(quintptr window, const QPoint &point) const
{
    if (isWindowMode(mode)) {
        quintptr target = window;
        // Climbs to the top-most ancestor in at most 64 steps, so a parent chain that never ends
        // cannot stall the poll.
        for (int guard = 0; guard < 64; ++guard) {
            const quintptr parent = WindowPicking::parentOf(target);
            if (!parent)
                break;
            target = parent;
        }
        return target;
    }
    return findControlAt(window, point, &WindowPicking::childrenOf, &WindowPicking::windowRect);
}

QRect WidgetPicker::toLocal(const QRect &screenRect) const
{
    // Window queries answer in device pixels; widgets are laid out in logical ones.
    const QRect logical = screenMapping.toLogical(screenRect);
    return QRect(mapFromGlobal(logical.topLeft()), logical.size());
}

void WidgetPicker::checkMousePosition()
{
    if (done)
        return;
    const quintptr own = winId();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QPoint point;
    quintptr window = 0;
    if (WindowPicking::cursorPosition(point)) {
        // Finding the window at a point asks the X server about every top-level window; while the
        // pointer rests, the answer is only refreshed now and then.
        if (point != lastPoint || now - lastLookup >= kLookupRefreshMs) {
            lastWindow = WindowPicking::windowAt(point, {own});
            lastPoint = point;
            lastLookup = now;
        }
        window = lastWindow;
    }
    if (window && window != own) {
        // A new window restarts the rest timer: entering window A at t=1000 ms marks it at the
        // first poll with now at least 1200.
        if (window != hoveredWindow) {
            hoveredWindow = window;
            hoverSince = now;
        }
        // pickedWindow keeps a marked window from being looked up and redrawn on every later poll;
        // it is marked again only after another window has been.
        if (now - hoverSince >= kRestMs && window != pickedWindow) {
            pickedWindow = window;
            const quintptr target = chooseTarget(window, point);
            targetWindow = target;
            QRect rect;
            // A target without a usable rectangle leaves the old mark and hint in place, although
            // targetWindow already names the new target.
            if (WindowPicking::windowRect(target, rect) && rect.width() > 0 && rect.height() > 0) {
                highlight->setGeometry(toLocal(rect));
                highlight->show();
                highlight->repaint();
                const QString title = WindowPicking::windowTitle(target).left(kMaxTitle);
                const QString text = isWindowMode(mode) ? QStringLiteral("窗口: %1 | 句柄: 0x%2")
                                                        : QStringLiteral("控件: %1 | 句柄: 0x%2");
                hintLabel->setText(text.arg(title, QString::number(target, 16)));
                hintLabel->adjustSize();
            }
        }
    }
    // Rescheduled even when nothing is under the pointer; only done stops the chain.
    QTimer::singleShot(kPollMs, this, &WidgetPicker::checkMousePosition);
}

bool WidgetPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (!done && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // finish() comes before close() so that closeEvent finds done set and does not also emit
        // cancelled.
        finish();
        const quintptr own = winId();
        close();
        const quintptr target = targetWindow;
        QRect rect;
        // A window that was closed after it was marked has nothing left to capture.
        if (target && target != own && WindowPicking::windowRect(target, rect))
            emit widgetSelected(target, WindowPicking::windowTitle(target).left(kMaxTitle), rect);
        else
            emit widgetSelected(0, QString(), QRect());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void WidgetPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && finish()) {
        emit cancelled();
        close();
    }
    QDialog::keyPressEvent(event);
}

void WidgetPicker::closeEvent(QCloseEvent *event)
{
    // Closed by the window manager or the system: the owner still has to hear that it is over.
    if (finish())
        emit cancelled();
    QDialog::closeEvent(event);
}

void WidgetPicker::paintEvent(QPaintEvent *)
{
    if (screenPicture.isNull())
        return;
    QPainter painter(this);
    const QRect screenArea = screenMapping.logical();
    painter.drawPixmap(QRect(mapFromGlobal(screenArea.topLeft()), screenArea.size()), screenPicture);
}
