#include "mainwindow/view/HandOver.h"

#include "documents/FileKinds.h"
#include "mainwindow/controller/WindowController.h"
#include "mainwindow/view/DropRouting.h"
#include "mainwindow/view/HandedPicture.h"

#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>

namespace {

// Local files among the URLs go to the flows; false when there are none.
bool handFiles(const QMimeData *data, WindowController &controller)
{
    if (!data->hasUrls())
        return false;
    const QStringList files = droprouting::filesFromUrls(data->urls());
    if (files.isEmpty())
        return false;
    controller.flows().processFiles(files);
    return true;
}

// A picture offered as such goes to the recognition, which decodes its bytes; false when
// there is none.
bool handPicture(const QMimeData *data, WindowController &controller)
{
    if (!offersPicture(data))
        return false;
    const HandedPicture picture = pictureFromMime(data);
    if (!picture.bytes.isEmpty())
        controller.recognition().processPictureBytes(picture.bytes);
    else if (!picture.decoded.isNull())
        controller.recognition().processImage(QPixmap::fromImage(picture.decoded));
    else
        return false;
    return true;
}

}  // namespace

namespace handover {

bool dragAcceptable(const QMimeData *data)
{
    if (data->hasUrls())
        return droprouting::urlsAcceptable(data->urls());
    return offersPicture(data);
}

bool drop(const QMimeData *data, WindowController &controller)
{
    return handFiles(data, controller) || handPicture(data, controller);
}

bool isPasteKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_V && mods == Qt::ControlModifier) ||
           (event->key() == Qt::Key_Insert && mods == Qt::ShiftModifier);
}

bool paste(const QClipboard *clipboard, WindowController &controller)
{
    const QMimeData *data = clipboard->mimeData();
    if (!data)
        return false;
    // A picture first; files copied in a file manager arrive as a URI list and go where a drop
    // of them goes.
    if (handPicture(data, controller) || handFiles(data, controller))
        return true;
    if (!data->hasText())
        return false;
    const QString path = droprouting::pastedFilePath(clipboard->text());
    if (path.isEmpty())
        return false;
    if (isPdfPath(path)) {
        controller.flows().processPdf(path);
        return true;
    }
    // The file is read off the GUI thread; one that cannot be read as a picture is said so,
    // rather than pasted as text the user did not mean to insert.
    if (isImagePath(path)) {
        controller.recognition().processImageFile(path);
        return true;
    }
    return false;
}

}  // namespace handover
