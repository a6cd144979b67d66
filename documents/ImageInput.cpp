#include "documents/ImageInput.h"

#include "documents/PdfTextLayer.h"

#include <QBuffer>

static std::vector<unsigned char> encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::vector<unsigned char> imageToBmp(const QImage &image)
{
    return encode(image, "BMP");
}

std::vector<unsigned char> imageToBmpOnWhite(const QImage &image)
{
    return encode(flattenOnWhite(image), "BMP");
}

QImage imageOnWhite(const QImage &image)
{
    // A picture that is already 32-bit and opaque is shared, not copied.
    return (image.hasAlphaChannel() ? flattenOnWhite(image) : image).convertToFormat(QImage::Format_RGB32);
}

std::vector<unsigned char> pixmapToBmpOnWhite(const QPixmap &pixmap)
{
    return imageToBmpOnWhite(pixmap.toImage());
}

QByteArray imageToPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
