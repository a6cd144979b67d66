#include "mainwindow/view/CaptureWindows.h"

#include "capture/ScreenshotDialog.h"
#include "capture/StickerWindow.h"
#include "capture/WidgetPicker.h"
#include "mainwindow/capture/CaptureFlow.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// The overlay is shown once it exists as a window of its own, a moment after it is made:
// shown at once, it can come up under the window manager's stacking of the hidden window.
constexpr int kOverlayRaiseMs = 50;

} // namespace

CaptureWindows::CaptureWindows(QWidget *window, CaptureFlow &flow) : window_(window), flow_(flow) {}

CaptureWindows::~CaptureWindows()
{
    // Neither has a parent: they go with the view.
    delete keptOverlay_;
    delete picker_;
}

bool CaptureWindows::captureWindowOpen() const
{
    return overlay_ || picker_;
}

bool CaptureWindows::modalDialogOpen() const
{
    return QApplication::activeModalWidget() != nullptr;
}

void CaptureWindows::hideForCapture()
{
    const Qt::WindowStates placed = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    hidVisibleWindow_ = window_->isVisible() && !(window_->windowState() & placed);
    position_ = window_->geometry().topLeft();
    window_->hide();
    // The overlay's widgets, window and backing store are made in the wait for the window to
    // leave, where the GUI thread has nothing else to do, not between the grab and the overlay.
    if (!overlay_)
        keptOverlay()->readyBackingStore();
}

ScreenshotDialog *CaptureWindows::keptOverlay()
{
    if (keptOverlay_)
        return keptOverlay_;
    keptOverlay_ = new ScreenshotDialog(QPixmap(), false);
    ScreenshotDialog *kept = keptOverlay_;
    // Only the open overlay speaks for a capture; the kept one between captures has
    // nothing to say (a close event from outside would otherwise end no capture at all).
    connect(kept, &ScreenshotDialog::closed, this, [this, kept](const QPixmap &image) {
        if (overlay_ == kept)
            overlayClosed(image);
    });
    connect(kept, &ScreenshotDialog::stickerRequested, this, [this, kept](const QPixmap &image) {
        if (overlay_ == kept)
            showSticker(image);
    });
    connect(kept, &ScreenshotDialog::structuredRequested, this,
            [this, kept](const QPixmap &image, const QString &type) {
                if (overlay_ == kept)
                    flow_.extractionRequested(image, type);
            });
    return kept;
}

void CaptureWindows::returnFromCapture(bool activate)
{
    // A window that the user placed, never the program, goes back to the window manager
    // without a position when it is mapped again, and the manager places it like a new
    // window: at the top left of the screen. Its old place is set on the native window
    // before it shows (QWidget::move would be a no-op for an unchanged position). A window
    // the program moved carries its position already, and Qt hands it over on show.
    if (hidVisibleWindow_ && !window_->isVisible() && !window_->testAttribute(Qt::WA_Moved)) {
        if (QWindow *native = window_->windowHandle())
            native->setPosition(position_);
    }
    hidVisibleWindow_ = false;
    window_->show();
    if (activate)
        window_->activateWindow();
}

void CaptureWindows::showSticker(const QPixmap &image)
{
    StickerWindow::open(image);
}

void CaptureWindows::openWidgetPicker(bool wholeWindow)
{
    picker_ = new WidgetPicker(wholeWindow ? QStringLiteral("window") : QStringLiteral("widget"));
    connect(picker_, &WidgetPicker::widgetSelected, this,
            [this](quintptr, const QString &, const QRect &rect) { widgetSelected(rect); });
    connect(picker_, &WidgetPicker::cancelled, this, &CaptureWindows::widgetPickerCancelled);
    picker_->raise();
    picker_->activateWindow();
}

void CaptureWindows::openCaptureOverlay(const QPixmap &screen, bool freehand)
{
    ScreenshotDialog *kept = keptOverlay();
    kept->reset(screen, freehand);
    overlay_ = kept;
    QTimer::singleShot(kOverlayRaiseMs, this, &CaptureWindows::raiseOverlay);
}

void CaptureWindows::raiseOverlay()
{
    if (!overlay_)
        return;
    overlay_->showFullScreen();
    overlay_->raise();
    overlay_->activateWindow();
    overlay_->setFocus(Qt::ActiveWindowFocusReason);
}

void CaptureWindows::overlayClosed(const QPixmap &image)
{
    flow_.overlayClosed(image);
    if (ScreenshotDialog *closed = overlay_) {
        overlay_ = nullptr;
        // Once it has finished closing (this runs inside its closed signal), it lets the
        // picture go: the grab's memory carries the next one.
        QTimer::singleShot(0, closed, [closed] {
            closed->hide();
            closed->reset(QPixmap(), closed->isFreeForm());
        });
    }
}

void CaptureWindows::widgetSelected(const QRect &rect)
{
    if (picker_) {
        picker_->hide();
        picker_->deleteLater();
        picker_ = nullptr;
    }
    flow_.widgetSelected(rect);
}

void CaptureWindows::widgetPickerCancelled()
{
    flow_.widgetPickerCancelled();
    if (picker_) {
        picker_->deleteLater();
        picker_ = nullptr;
    }
}
