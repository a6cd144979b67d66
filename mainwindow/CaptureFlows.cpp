// Getting an image from the screen (or an image file) and handing it to recognition.
#include "mainwindow/WindowController.h"

#include "documents/FileKinds.h"
#include "platform/ScreenGrab.h"

#include <QTimer>

bool WindowController::captureInProgress() const
{
    return capturePending || prompts->captureWindowOpen();
}

void WindowController::startTableScreenshot()
{
    // Checked before the flags change, so a second request cannot retarget the open overlay.
    if (captureInProgress())
        return;
    pendingTable_ = true;
    pendingExtraction_ = false;
    startScreenshot(QStringLiteral("rect"));
}

void WindowController::extractionScreenshot(const QString &docType)
{
    if (captureInProgress())
        return;
    if (!engine_) {
        warn(QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    pendingTable_ = false;
    pendingExtraction_ = true;
    pendingDocType_ = docType;
    startScreenshot(QStringLiteral("rect"));
}

void WindowController::startScreenshot(const QString &mode)
{
    // A second request while an overlay is open or on its way is ignored: two overlays
    // would fight over the screen and one would be left behind.
    if (captureInProgress())
        return;
    if (!engine_) {
        pendingTable_ = false;
        pendingExtraction_ = false;
        warn(QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    capturePending = true;
    prompts->hideForCapture();
    // The controller is the timer's context, so a request never outlives it.
    QTimer::singleShot(300, this, [this, mode] { captureLauncher(mode); });
}

void WindowController::endCapture()
{
    capturePending = false;
    pendingTable_ = false;
    pendingExtraction_ = false;
    pendingDocType_.clear();
}

void WindowController::captureLauncher(const QString &mode)
{
    if (mode == QLatin1String("widget") || mode == QLatin1String("window")) {
        // The picker shows itself over the primary screen and starts following the pointer.
        capturePending = false;
        prompts->openWidgetPicker(mode);
        return;
    }

    QString error;
    const QPixmap screen = ScreenGrab::grabPrimaryScreen(&error);
    if (screen.isNull()) {
        endCapture();
        prompts->returnFromCapture(true);
        showNotice(QStringLiteral("截图失败: ") + error);
        return;
    }

    if (mode == QLatin1String("full")) {
        capturePending = false;
        if (options_.auto_sticker_after_screenshot)
            prompts->showSticker(screen);
        processImage(screen);
        prompts->returnFromCapture(false);
        return;
    }

    // The overlay counts as a capture in progress from here on.
    capturePending = false;
    prompts->openCaptureOverlay(screen, mode == QLatin1String("free"));
}

void WindowController::captureClosed(const QPixmap &image)
{
    prompts->returnFromCapture(true);
    if (image.isNull()) {
        endCapture();
        return;
    }
    if (options_.auto_sticker_after_screenshot)
        prompts->showSticker(image);
    if (pendingExtraction_) {
        pendingExtraction_ = false;
        const QString type = pendingDocType_.isEmpty() ? QStringLiteral("id_card") : pendingDocType_;
        pendingDocType_.clear();
        processStructuredImage(image, type);
    } else {
        processImage(image);
    }
}

void WindowController::extractionRequested(const QPixmap &image, const QString &docType)
{
    prompts->returnFromCapture(true);
    processStructuredImage(image, docType);
}

void WindowController::widgetSelected(const QRect &rect)
{
    if (rect.right() < rect.left() || rect.bottom() < rect.top()) {
        endCapture();
        prompts->returnFromCapture(true);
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
            // The picker reports the window in the X server's device pixels, as the grab is.
            const QPoint origin = ScreenGrab::primaryMapping().device().topLeft();
            const QRect area = rect.translated(-origin) & QRect(QPoint(0, 0), screen.size());
            if (!area.isEmpty())
                image = screen.copy(area);
        }
        prompts->returnFromCapture(true);
        if (image.isNull()) {
            endCapture();
            showNotice(QStringLiteral("截图失败: ") + (error.isEmpty() ? QStringLiteral("所选窗口不在屏幕上") : error));
            return;
        }
        if (options_.auto_sticker_after_screenshot)
            prompts->showSticker(image);
        processImage(image);
    });
}

void WindowController::widgetPickerCancelled()
{
    endCapture();
    prompts->returnFromCapture(true);
}

void WindowController::openImageForExtraction(const QString &docType)
{
    if (!engine_) {
        warn(QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    const QString file = prompts->chooseFileToOpen(
        QStringLiteral("选择要提取的图片"),
        QStringLiteral("图片文件 (%1);;所有文件 (*.*)").arg(dialogPatterns(false)));
    if (file.isEmpty())
        return;
    processStructuredImageFile(file, docType);
}

void WindowController::pinLastImage()
{
    if (lastPixmap_.isNull()) {
        prompts->message(WindowPrompts::Box::Information, QStringLiteral("贴图"), QStringLiteral("请先截图或导入图片。"));
        return;
    }
    prompts->showSticker(lastPixmap_);
}

void WindowController::importFiles()
{
    if (!engine_) {
        warn(QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    const QStringList files = prompts->chooseFilesToOpen(
        QStringLiteral("选择图片或 PDF"),
        QStringLiteral("图片和 PDF 文件 (%1);;所有文件 (*.*)").arg(dialogPatterns(true)));
    if (!files.isEmpty())
        processFiles(files);
}
