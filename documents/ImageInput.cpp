#include "documents/ImageInput.h"

#include "documents/PdfTextLayer.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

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

ImageRead readImageWithin(QIODevice *device, qint64 maxPixels)
{
    ImageRead r;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const auto tooLarge = [maxPixels](const QSize &size) {
        return size.isValid() && qint64(size.width()) * size.height() > maxPixels;
    };
    // Counted first: once the TIFF reader has answered size(), it reports one page only.
    r.imageCount = std::max(1, reader.imageCount());
    r.animation = reader.supportsAnimation();
    r.size = reader.size();
    if (tooLarge(r.size)) {
        r.status = ImageRead::TooLarge;
        return r;
    }
    QImage image = reader.read();
    if (image.isNull())
        return r;
    r.size = image.size();
    if (tooLarge(r.size)) {
        r.status = ImageRead::TooLarge;
        return r;
    }
    r.status = ImageRead::Ok;
    r.image = std::move(image);
    return r;
}
