#include "http/RouteHelpers.h"

#include "documents/ImageInput.h"
#include "documents/ResultJson.h"
#include "layout/Layout.h"

#include <QBuffer>
#include <QDebug>

std::string upToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return (zero < 0 ? bytes : bytes.left(zero)).toStdString();
}

QImage decodeImage(const QByteArray &bytes)
{
    QByteArray copy = bytes;  // QBuffer wants a mutable array; this is a shallow copy
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    ImageRead read = readImageWithin(&buffer);
    if (read.status == ImageRead::TooLarge)
        throw InputRejected(imageTooLargeText());
    if (read.status != ImageRead::Ok)
        throw InputRejected("cannot decode image");
    return std::move(read.image);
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

HttpReply engineBusyReply()
{
    HttpReply reply = jsonError(503, "OCR engine busy, try again later");
    reply.extraHeaders = "Retry-After: 1\r\n";
    return reply;
}
