#include "http/RouteHelpers.h"

#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"
#include "layout/Layout.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>

std::string upToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return (zero < 0 ? bytes : bytes.left(zero)).toStdString();
}

QImage decodeImage(const QByteArray &bytes, qint64 maxPixels)
{
    QByteArray copy = bytes;  // QBuffer wants a mutable array; this is a shallow copy
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        throw InputRejected("image too large (more than 80 million pixels)");
    QImage image = reader.read();
    if (image.isNull())
        throw InputRejected("cannot decode image");
    if (qint64(image.width()) * image.height() > maxPixels)
        throw InputRejected("image too large (more than 80 million pixels)");
    return image;
}

QByteArray encodeImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void applyLayoutLogged(std::vector<OcrBlock> &blocks, const std::string &strategy, const QString &what)
{
    try {
        applyLayout(blocks, strategy);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[http] %1:").arg(what) << QString::fromUtf8(e.what());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[http] %1: unknown error").arg(what);
    }
}

HttpReply jsonError(int status, const char *message)
{
    return {status, QByteArrayLiteral("application/json; charset=utf-8"),
            QByteArray::fromStdString(buildErrorJson(message))};
}
