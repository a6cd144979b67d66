#include "mainwindow/view/HandedPicture.h"

#include "documents/ImageInput.h"

#include <QMimeData>
#include <QStringList>

#include <utility>

namespace {

const QString kQtImage = QStringLiteral("application/x-qt-image");

// The formats that may carry a picture's bytes, PNG first and the rest in the data's order.
// Qt's own name for "some picture" is asked last: another program may offer it as a format
// of its own, with bytes of any kind.
QStringList pictureFormats(const QMimeData *data)
{
    QStringList formats;
    for (const QString &format : data->formats()) {
        if (format.startsWith(QLatin1String("image/")))
            formats << format;
    }
    if (formats.removeAll(QStringLiteral("image/png")) > 0)
        formats.prepend(QStringLiteral("image/png"));
    if (data->hasFormat(kQtImage))
        formats << kQtImage;
    return formats;
}

}  // namespace

bool offersPicture(const QMimeData *data)
{
    return data && !pictureFormats(data).isEmpty();
}

HandedPicture pictureFromMime(const QMimeData *data)
{
    HandedPicture handed;
    if (!data)
        return handed;
    bool sawBytes = false;
    for (const QString &format : pictureFormats(data)) {
        QByteArray bytes = data->data(format);
        sawBytes = sawBytes || !bytes.isEmpty();
        if (holdsReadablePicture(bytes)) {
            handed.bytes = std::move(bytes);
            return handed;
        }
    }
    // Data from another program always has bytes behind its pictures; only data made here
    // holds a picture without them, and asking it for the picture decodes nothing.
    if (!sawBytes && data->hasImage())
        handed.decoded = qvariant_cast<QImage>(data->imageData());
    return handed;
}
