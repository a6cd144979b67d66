#include "documents/ImageInput.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

std::string imageTooLargeText()
{
    return "image too large (more than " + std::to_string(kMaxImagePixels / 1000000) + " million pixels)";
}

PixelView EngineInput::pixels() const
{
    PixelView view;
    if (image_.isNull())
        return view;
    view.bgrx = image_.constBits();
    view.width = image_.width();
    view.height = image_.height();
    view.bytesPerLine = static_cast<size_t>(image_.bytesPerLine());
    return view;
}

EngineInput engineInput(const QImage &picture)
{
    EngineInput input;
    if (picture.isNull())
        return input;
    if (qint64(picture.width()) * picture.height() > kMaxImagePixels)
        throw ImageTooLarge();
    const QImage opaque = picture.hasAlphaChannel() ? flattenOnWhite(picture) : picture;
    input.image_ = opaque.convertToFormat(QImage::Format_RGB32);
    return input;
}

QImage flattenOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.copy();
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    p.end();
    return out;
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
