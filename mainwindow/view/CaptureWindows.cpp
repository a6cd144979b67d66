#include "mainwindow/view/CaptureWindows.h"

#include "capture/CaptureService.h"
#include "capture/ScreenshotDialog.h"
#include "capture/StickerWindow.h"
#include "capture/WidgetPicker.h"
#include "mainwindow/capture/CaptureFlow.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

CaptureWindows::CaptureWindows(QWidget *window, CaptureFlow &flow, CaptureService &screen)
    : window_(window), flow_(flow), screen_(screen)
{
    // The window's own overlay answers here; the service's other overlays answer their caller.
    connect(&screen_, &CaptureService::overlayClosed, this,
            [this](const QPixmap &image) { flow_.overlayClosed(image); });
    connect(&screen_, &CaptureService::stickerRequested, this, &CaptureWindows::showSticker);
    connect(&screen_, &CaptureService::structuredRequested, this,
            [this](const QPixmap &image, const QString &type) { flow_.extractionRequested(image, type); });
}

CaptureWindows::~CaptureWindows()
{
    // It has no parent: it goes with the view.
    delete picker_;
}

ScreenshotDialog *CaptureWindows::overlay() const
{
    return screen_.overlay();
}

bool CaptureWindows::captureWindowOpen() const
{
    return screen_.overlay() || picker_;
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
    screen_.readyOverlay();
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
    screen_.openOverlay(screen, freehand);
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
