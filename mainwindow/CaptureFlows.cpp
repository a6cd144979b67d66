// Getting an image from the screen (or an image file) and handing it to recognition.
#include "mainwindow/MainWindow.h"

#include "capture/ScreenshotDialog.h"
#include "capture/StickerWindow.h"
#include "capture/WidgetPicker.h"
#include "platform/ScreenGrab.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

namespace {

void warnEngineMissing(QWidget *parent)
{
    QMessageBox::warning(parent, QStringLiteral("警告"), QStringLiteral("OCR 引擎未初始化"), QMessageBox::Ok);
}

} // namespace

bool MainWindow::captureInProgress() const
{
    return capturePending || screenshotDialog || widgetPicker || QApplication::activeModalWidget();
}

void MainWindow::onScreenshotClicked()
{
    startScreenshot(captureMode);
}

void MainWindow::onTableScreenshotClicked()
{
    // Checked before the flags change, so a second request cannot retarget the open overlay.
    if (captureInProgress())
        return;
    pendingTable = true;
    pendingExtraction = false;
    startScreenshot(QStringLiteral("rect"));
}

void MainWindow::onIdCardScreenshotClicked()
{
    extractionScreenshot(QStringLiteral("id_card"));
}

void MainWindow::extractionScreenshot(const QString &docType)
{
    if (captureInProgress())
        return;
    if (!engine) {
        warnEngineMissing(this);
        return;
    }
    pendingTable = false;
    pendingExtraction = true;
    pendingDocType = docType;
    startScreenshot(QStringLiteral("rect"));
}

void MainWindow::startScreenshot(const QString &mode)
{
    // A second request while an overlay is open or on its way is ignored: two overlays
    // would fight over the screen and one would be left behind.
    if (captureInProgress())
        return;
    if (!engine) {
        pendingTable = false;
        pendingExtraction = false;
        warnEngineMissing(this);
        return;
    }
    capturePending = true;
    hideForCapture();
    // The window is the timer's context, so a request never outlives the window.
    QTimer::singleShot(300, this, [this, mode] { captureLauncher(mode); });
}

void MainWindow::hideForCapture()
{
    const Qt::WindowStates placed = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    captureHidVisibleWindow = isVisible() && !(windowState() & placed);
    capturePosition = geometry().topLeft();
    hide();
}

void MainWindow::returnFromCapture(bool activate)
{
    // A window that the user placed, never the program, goes back to the window manager
    // without a position when it is mapped again, and the manager places it like a new
    // window: at the top left of the screen. Its old place is set on the native window
    // before it shows (QWidget::move would be a no-op for an unchanged position). A window
    // the program moved carries its position already, and Qt hands it over on show.
    if (captureHidVisibleWindow && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        if (QWindow *native = windowHandle())
            native->setPosition(capturePosition);
    }
    captureHidVisibleWindow = false;
    show();
    if (activate)
        activateWindow();
}

void MainWindow::endCapture()
{
    capturePending = false;
    pendingTable = false;
    pendingExtraction = false;
    pendingDocType.clear();
}

void MainWindow::captureLauncher(const QString &mode)
{
    if (mode == QLatin1String("widget") || mode == QLatin1String("window")) {
        // The picker shows itself over the primary screen and starts following the pointer.
        capturePending = false;
        widgetPicker = new WidgetPicker(mode);
        connect(widgetPicker, &WidgetPicker::widgetSelected, this, &MainWindow::onWidgetSelected);
        connect(widgetPicker, &WidgetPicker::cancelled, this, &MainWindow::onWidgetPickerCancelled);
        widgetPicker->raise();
        widgetPicker->activateWindow();
        return;
    }

    QString error;
    const QPixmap screen = ScreenGrab::grabPrimaryScreen(&error);
    if (screen.isNull()) {
        endCapture();
        returnFromCapture();
        showNotice(QStringLiteral("截图失败: ") + error);
        return;
    }

    if (mode == QLatin1String("full")) {
        capturePending = false;
        if (options.auto_sticker_after_screenshot)
            showSticker(screen);
        processImage(screen);
        returnFromCapture(false);
        return;
    }

    screenshotDialog = new ScreenshotDialog(screen, mode == QLatin1String("free"));
    capturePending = false;
    connect(screenshotDialog, &ScreenshotDialog::closed, this, &MainWindow::onScreenshotClosed);
    connect(screenshotDialog, &ScreenshotDialog::stickerRequested, this, &MainWindow::showSticker);
    connect(screenshotDialog, &ScreenshotDialog::structuredRequested, this, &MainWindow::onExtractionRequested);
    QTimer::singleShot(50, this, [this] { raiseCaptureOverlay(); });
}

void MainWindow::raiseCaptureOverlay()
{
    if (!screenshotDialog)
        return;
    screenshotDialog->showFullScreen();
    screenshotDialog->raise();
    screenshotDialog->activateWindow();
    screenshotDialog->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::onScreenshotClosed(const QPixmap &image)
{
    returnFromCapture();
    if (image.isNull()) {
        endCapture();
    } else {
        if (options.auto_sticker_after_screenshot)
            showSticker(image);
        if (pendingExtraction) {
            pendingExtraction = false;
            const QString type = pendingDocType.isEmpty() ? QStringLiteral("id_card") : pendingDocType;
            pendingDocType.clear();
            processStructuredImage(image, type);
        } else {
            processImage(image);
        }
    }
    if (screenshotDialog) {
        screenshotDialog->deleteLater();
        screenshotDialog = nullptr;
    }
}

void MainWindow::onExtractionRequested(const QPixmap &image, const QString &docType)
{
    returnFromCapture();
    processStructuredImage(image, docType);
}

void MainWindow::onWidgetSelected(quintptr, const QString &, const QRect &rect)
{
    if (widgetPicker) {
        widgetPicker->hide();
        widgetPicker->deleteLater();
        widgetPicker = nullptr;
    }
    if (rect.right() < rect.left() || rect.bottom() < rect.top()) {
        endCapture();
        returnFromCapture();
        return;
    }
    // The picker covered the whole screen: the X server needs a moment to repaint what was
    // under it before the picked window can be grabbed.
    capturePending = true;
    QTimer::singleShot(150, this, [this, rect] {
        capturePending = false;
        QString error;
        const QPixmap screen = ScreenGrab::grabPrimaryScreen(&error);
        QPixmap image;
        if (!screen.isNull()) {
            const QScreen *primary = QGuiApplication::primaryScreen();
            const QPoint origin = primary ? primary->geometry().topLeft() : QPoint();
            const QRect area = rect.translated(-origin) & QRect(QPoint(0, 0), screen.size());
            if (!area.isEmpty())
                image = screen.copy(area);
        }
        returnFromCapture();
        if (image.isNull()) {
            endCapture();
            showNotice(QStringLiteral("截图失败: ") + (error.isEmpty() ? QStringLiteral("所选窗口不在屏幕上") : error));
            return;
        }
        if (options.auto_sticker_after_screenshot)
            showSticker(image);
        processImage(image);
    });
}

void MainWindow::onWidgetPickerCancelled()
{
    endCapture();
    returnFromCapture();
    if (widgetPicker) {
        widgetPicker->deleteLater();
        widgetPicker = nullptr;
    }
}

void MainWindow::openImageForExtraction(const QString &docType)
{
    if (!engine) {
        warnEngineMissing(this);
        return;
    }
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择要提取的图片"), QString(),
        QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tiff *.tif);;所有文件 (*.*)"));
    if (file.isEmpty())
        return;
    const QPixmap image(file);
    if (image.isNull()) {
        QMessageBox::warning(this, QStringLiteral("智能提取"), QStringLiteral("图片读取失败，请换一张清晰的图片。"),
                             QMessageBox::Ok);
        return;
    }
    processStructuredImage(image, docType);
}

void MainWindow::showSticker(const QPixmap &image)
{
    StickerWindow::open(image);
}
