#include "capture/CaptureService.h"

#include "capture/ScreenshotDialog.h"
#include "platform/ScreenGrab.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// The window's overlay is shown once it exists as a window of its own, a moment after it is
// given its picture: shown at once, it can come up under the window manager's stacking of the
// window that just hid.
constexpr int kOverlayRaiseMs = 50;

void showOverlay(ScreenshotDialog &overlay)
{
    overlay.showFullScreen();
    overlay.raise();
    overlay.activateWindow();
    overlay.setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace

CaptureService::CaptureService(QObject *parent) : QObject(parent) {}

CaptureService::~CaptureService()
{
    // It has no parent: it goes with the service.
    delete kept_;
    // The reader it readies outlives the service, but not the program: the readying is cut
    // short, not waited out.
    stopReadying_->store(true);
    readying_.drop();
}

ScreenPicture CaptureService::cutRegion(const QPixmap &screen, qint64 x, qint64 y, qint64 w, qint64 h)
{
    ScreenPicture out;
    qint64 left = 0, top = 0, right = screen.width(), bottom = screen.height();
    if (w > 0 && h > 0) {
        left = std::max<qint64>(x, 0);
        top = std::max<qint64>(y, 0);
        right = std::min<qint64>(x + w, screen.width());
        bottom = std::min<qint64>(y + h, screen.height());
    }
    if (right <= left || bottom <= top) {
        // An empty cut would otherwise come back as the whole screen.
        out.error = "the region lies outside the screen";
        return out;
    }
    const QRect part(int(left), int(top), int(right - left), int(bottom - top));
    const QPixmap picture = part == screen.rect() ? screen : screen.copy(part);
    if (picture.isNull()) {
        out.error = "the region cannot be cut out of the screen picture";
        return out;
    }
    out.picture = picture.toImage();
    out.originX = part.x();
    out.originY = part.y();
    return out;
}

ScreenPicture CaptureService::grabRegion(int x, int y, int w, int h)
{
    ScreenPicture out;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen()) {
        out.error = "there is no primary screen";
        return out;
    }
    QString why;
    const QPixmap screen = ScreenGrab::grabPrimaryScreen(&why);
    if (screen.isNull()) {
        out.error = why.toStdString();
        return out;
    }
    out = cutRegion(screen, x, y, w, h);
    // Device pixels of the X screen, where XTest places the pointer.
    const QPoint screenOrigin = ScreenGrab::primaryMapping().device().topLeft();
    out.originX += screenOrigin.x();
    out.originY += screenOrigin.y();
    return out;
}

bool CaptureService::screenTaken() const
{
    return claimed_ || open_;
}

ScreenshotDialog *CaptureService::overlay() const
{
    return open_;
}

bool CaptureService::claimScreen()
{
    if (screenTaken())
        return false;
    claimed_ = true;
    return true;
}

void CaptureService::releaseScreen()
{
    claimed_ = false;
}

QPixmap CaptureService::selectRegion(const QPixmap &screen, bool *refused)
{
    if (refused)
        *refused = screenTaken();
    if (screenTaken())
        return QPixmap();
    // The overlay may be the only window of the process (the command line, the service mode,
    // or the main window hidden in the tray): its closing must not end the application.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QPixmap selected;
    bool finished = false;
    {
        ScreenshotDialog overlay(screen, false);
        open_ = &overlay;
        QEventLoop loop;
        connect(
            &overlay, &ScreenshotDialog::closed, &loop,
            [&](QPixmap picture) {
                selected = picture;
                finished = true;
                loop.quit();
            },
            Qt::DirectConnection);
        showOverlay(overlay);
        if (!finished)
            loop.exec();
        open_ = nullptr;
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    return selected;
}

ScreenshotDialog *CaptureService::keptOverlay()
{
    if (kept_)
        return kept_;
    kept_ = new ScreenshotDialog(QPixmap(), false);
    ScreenshotDialog *kept = kept_;
    // Only the open overlay speaks for a capture; the kept one between captures has nothing
    // to say (a close event from outside would otherwise end no capture at all).
    connect(kept, &ScreenshotDialog::closed, this, [this, kept](const QPixmap &image) {
        if (open_ != kept)
            return;
        open_ = nullptr;
        // Once it has finished closing (this runs inside its closed signal), it lets the
        // picture go: the grab's memory carries the next one.
        QTimer::singleShot(0, kept, [kept] {
            kept->hide();
            kept->reset(QPixmap(), kept->isFreeForm());
        });
        emit overlayClosed(image);
    });
    connect(kept, &ScreenshotDialog::stickerRequested, this, [this, kept](const QPixmap &image) {
        if (open_ == kept)
            emit stickerRequested(image);
    });
    connect(kept, &ScreenshotDialog::structuredRequested, this,
            [this, kept](const QPixmap &image, const QString &type) {
                if (open_ == kept)
                    emit structuredRequested(image, type);
            });
    return kept;
}

void CaptureService::readyOverlay()
{
    if (!open_)
        keptOverlay()->readyBackingStore();
}

void CaptureService::keepReady()
{
    if (keepingReady_ || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    keepingReady_ = true;
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &CaptureService::followPrimaryScreen);
    followPrimaryScreen(QGuiApplication::primaryScreen());
}

void CaptureService::followPrimaryScreen(QScreen *screen)
{
    if (followed_)
        disconnect(followed_, nullptr, this, nullptr);
    followed_ = screen;
    if (screen)
        connect(screen, &QScreen::geometryChanged, this, &CaptureService::readyForScreen);
    readyForScreen();
}

void CaptureService::readyForScreen()
{
    if (!ScreenGrab::planPrimaryScreen().error.isEmpty())
        return;
    readyGrab();
    readyOverlay();
}

void CaptureService::readyGrab()
{
    if (readying_.pending()) {
        readyAgain_ = true;
        return;
    }
    // Planned now, for the screen as Qt knows it on this thread.
    const ScreenGrab::Plan plan = ScreenGrab::planPrimaryScreen();
    // It only spares a later capture some time, and must not take any from the program now.
    readying_ = BackgroundTask::start([this, plan, stop = stopReadying_] {
        ScreenGrab::prepareGrab(plan, RootWindowReader::Pace::WhenIdle, stop.get());
        // Dropped with the service, which waits for this task's end before it goes.
        QMetaObject::invokeMethod(this, [this] {
            readying_.finish();
            if (readyAgain_) {
                readyAgain_ = false;
                readyGrab();
            }
        });
    });
}

void CaptureService::openOverlay(const QPixmap &screen, bool freeForm)
{
    ScreenshotDialog *kept = keptOverlay();
    kept->reset(screen, freeForm);
    open_ = kept;
    QTimer::singleShot(kOverlayRaiseMs, this, &CaptureService::raiseOverlay);
}

void CaptureService::raiseOverlay()
{
    if (open_ && open_ == kept_)
        showOverlay(*open_);
}
