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
    delete overlay_;
    delete picker_;
}

bool CaptureWindows::captureWindowOpen() const
{
    return overlay_ || picker_ || QApplication::activeModalWidget();
}

void CaptureWindows::hideForCapture()
{
    const Qt::WindowStates placed = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    hidVisibleWindow_ = window_->isVisible() && !(window_->windowState() & placed);
    position_ = window_->geometry().topLeft();
    window_->hide();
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
    overlay_ = new ScreenshotDialog(screen, freehand);
    connect(overlay_, &ScreenshotDialog::closed, this, &CaptureWindows::overlayClosed);
    connect(overlay_, &ScreenshotDialog::stickerRequested, this, &CaptureWindows::showSticker);
    connect(overlay_, &ScreenshotDialog::structuredRequested, &flow_, &CaptureFlow::extractionRequested);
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
    if (overlay_) {
        overlay_->deleteLater();
        overlay_ = nullptr;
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
