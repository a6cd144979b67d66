// Images and documents handed over by dropping them on the window or pasting into the editor.
#include "mainwindow/MainWindow.h"

#include "documents/FileKinds.h"
#include "mainwindow/DropRouting.h"
#include "mainwindow/HandedPicture.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>
#include <QTextEdit>

namespace {

bool isPasteKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_V && mods == Qt::ControlModifier)
           || (event->key() == Qt::Key_Insert && mods == Qt::ShiftModifier);
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        if (droprouting::urlsAcceptable(data->urls()))
            event->acceptProposedAction();
        return;
    }
    if (offersPicture(data))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        const QStringList files = droprouting::filesFromUrls(data->urls());
        if (!files.isEmpty()) {
            controller_->processFiles(files);
            event->acceptProposedAction();
            return;
        }
    }
    if (offersPicture(data)) {
        const QImage picture = pictureFromMime(data);
        if (!picture.isNull()) {
            controller_->processImage(QPixmap::fromImage(picture));
            event->acceptProposedAction();
        }
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == resultEdit && event->type() == QEvent::KeyPress
        && isPasteKey(static_cast<QKeyEvent *>(event)) && pasteIntoRecognition())
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::pasteIntoRecognition()
{
    const QClipboard *clipboard = QApplication::clipboard();
    const QMimeData *data = clipboard->mimeData();
    if (!data)
        return false;
    if (offersPicture(data)) {
        const QImage picture = pictureFromMime(data);
        if (!picture.isNull()) {
            controller_->processImage(QPixmap::fromImage(picture));
            return true;
        }
    }
    // Files copied in a file manager arrive as a URI list: they go where a drop of them goes.
    if (data->hasUrls()) {
        const QStringList files = droprouting::filesFromUrls(data->urls());
        if (!files.isEmpty()) {
            controller_->processFiles(files);
            return true;
        }
    }
    if (!data->hasText())
        return false;
    const QString path = droprouting::pastedFilePath(clipboard->text());
    if (path.isEmpty())
        return false;
    if (isPdfPath(path)) {
        controller_->processPdf(path);
        return true;
    }
    // The file is read off the GUI thread; one that cannot be read as a picture is said so,
    // rather than pasted as text the user did not mean to insert.
    if (isImagePath(path)) {
        controller_->processImageFile(path);
        return true;
    }
    return false;
}
