// The view's answers to the controller: boxes, file choices, the PDF page questions, the
// table preview and the capture windows.
#include "mainwindow/MainWindow.h"

#include "capture/ScreenshotDialog.h"
#include "capture/StickerWindow.h"
#include "capture/WidgetPicker.h"
#include "dialogs/PdfPageDialogs.h"
#include "dialogs/TablePreviewDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

void MainWindow::message(Box kind, const QString &title, const QString &text)
{
    switch (kind) {
    case Box::Information:
        QMessageBox::information(this, title, text, QMessageBox::Ok);
        break;
    case Box::Warning:
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
        break;
    case Box::Critical:
        QMessageBox::critical(this, title, text, QMessageBox::Ok);
        break;
    }
}

QStringList MainWindow::chooseFilesToOpen(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileNames(this, caption, QString(), filter);
}

QString MainWindow::chooseFileToOpen(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(this, caption, QString(), filter);
}

QString MainWindow::chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter)
{
    return QFileDialog::getSaveFileName(this, caption, proposed, filter);
}

QString MainWindow::chooseFolder(const QString &caption, const QString &start)
{
    return QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::ShowDirsOnly);
}

WindowPrompts::PageChoice MainWindow::askPdfPages(int pageCount, const QString &previous)
{
    const PdfPagesAnswer answer = ::askPdfPages(this, pageCount, previous);
    return {answer.accepted, answer.selection, answer.searchable};
}

WindowPrompts::BatchChoice MainWindow::askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows)
{
    const BatchPagesAnswer answer = askBatchPdfPages(this, pdfCount, rows);
    return {answer.accepted, answer.searchable, answer.selections};
}

void MainWindow::showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder)
{
    TablePreviewDialog dialog(grid, exportFolder, this);
    dialog.exec();
}

void MainWindow::showSticker(const QPixmap &image)
{
    StickerWindow::open(image);
}

// ---------------------------------------------------------------------------------------
// Capture windows

bool MainWindow::captureWindowOpen() const
{
    return screenshotDialog || widgetPicker || QApplication::activeModalWidget();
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

void MainWindow::openWidgetPicker(const QString &mode)
{
    widgetPicker = new WidgetPicker(mode);
    connect(widgetPicker, &WidgetPicker::widgetSelected, this, &MainWindow::onWidgetSelected);
    connect(widgetPicker, &WidgetPicker::cancelled, this, &MainWindow::onWidgetPickerCancelled);
    widgetPicker->raise();
    widgetPicker->activateWindow();
}

void MainWindow::openCaptureOverlay(const QPixmap &screen, bool freehand)
{
    screenshotDialog = new ScreenshotDialog(screen, freehand);
    connect(screenshotDialog, &ScreenshotDialog::closed, this, &MainWindow::onScreenshotClosed);
    connect(screenshotDialog, &ScreenshotDialog::stickerRequested, this, &MainWindow::showSticker);
    connect(screenshotDialog, &ScreenshotDialog::structuredRequested, controller_.get(),
            &WindowController::extractionRequested);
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
    controller_->captureClosed(image);
    if (screenshotDialog) {
        screenshotDialog->deleteLater();
        screenshotDialog = nullptr;
    }
}

void MainWindow::onWidgetSelected(quintptr, const QString &, const QRect &rect)
{
    if (widgetPicker) {
        widgetPicker->hide();
        widgetPicker->deleteLater();
        widgetPicker = nullptr;
    }
    controller_->widgetSelected(rect);
}

void MainWindow::onWidgetPickerCancelled()
{
    controller_->widgetPickerCancelled();
    if (widgetPicker) {
        widgetPicker->deleteLater();
        widgetPicker = nullptr;
    }
}
