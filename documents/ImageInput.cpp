#include "documents/ImageInput.h"

#include "documents/BudgetedDevice.h"
#include "documents/JpegReader.h"
#include "documents/PictureStructure.h"
#include "documents/TgaReader.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

std::string imageTooLargeText()
{
    return "image too large (more than " + std::to_string(kMaxImagePixels / 1000000) + " million pixels)";
}

std::string pictureDecodeTimeText(int seconds)
{
    return "decoding the picture took longer than " + std::to_string(seconds) + " seconds";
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

bool isReadableImageFormat(const QByteArray &format)
{
    static const char *const formats[] = {"png", "jpeg", "bmp",  "gif", "webp", "tiff",
                                          "ico", "tga",  "wbmp", "pbm", "pgm",  "ppm"};
    for (const char *f : formats) {
        if (format == f)
            return true;
    }
    return false;
}

bool holdsReadablePicture(const QByteArray &bytes)
{
    QByteArray copy = bytes;  // QBuffer wants a mutable array; a shallow copy
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    return isTgaPicture(&buffer, format) || isReadableImageFormat(format);
}

namespace {

ImageRead readWithin(BudgetedDevice *device, QIODevice *source, qint64 maxPixels)
{
    ImageRead r;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    // Asked before anything else: the reader that recognised the content is the one that
    // decodes it, and a format not on the list never gets to look further than its header.
    const QByteArray format = reader.format();
    if (isTgaPicture(device, format))
        return readTgaPicture(device, maxPixels);
    if (!isReadableImageFormat(format))
        return r;
    const auto tooLarge = [maxPixels](const QSize &size) {
        return size.isValid() && qint64(size.width()) * size.height() > maxPixels;
    };
    const auto area = [](const QSize &size) { return size.isValid() ? qint64(size.width()) * size.height() : 0; };
    // Counted first: once the TIFF reader has answered size(), it reports one page only.
    r.imageCount = std::max(1, reader.imageCount());
    r.animation = reader.supportsAnimation();
    r.size = reader.size();
    // What an icon's directory or a GIF's first frame says is not always what gets decoded.
    const QSize inner = innerPictureSize(format, device);
    if (area(inner) > area(r.size))
        r.size = inner;
    if (tooLarge(r.size)) {
        r.status = ImageRead::TooLarge;
        return r;
    }
    if (format == "jpeg") {
        const JpegScanCount scans = jpegScans(source);
        if (scans.tooMany()) {
            r.status = ImageRead::OverBudget;
            r.problem = jpegScanRefusalText(scans);
            return r;
        }
        ImageRead jpeg = readJpegPicture(device, [device] { return device->spent(); });
        jpeg.imageCount = r.imageCount;
        if (jpeg.status != ImageRead::Ok) {
            jpeg.size = r.size;
        } else if (tooLarge(jpeg.size)) {
            jpeg.status = ImageRead::TooLarge;
            jpeg.image = QImage();
        }
        return jpeg;
    }
    r.problem = pictureEndsEarly(format, device);
    if (!r.problem.empty())
        return r;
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

}  // namespace

ImageRead readImageWithin(QIODevice *device, qint64 maxPixels, const DecodeBudget &budget)
{
    BudgetedDevice budgeted(device, budget.seconds, budget.stop, budget.clock);
    ImageRead r = readWithin(&budgeted, device, maxPixels);
    // Whatever the decoder made of data that stopped coming is not the picture.
    switch (budgeted.ended()) {
    case BudgetedDevice::End::None:
        return r;
    case BudgetedDevice::End::OutOfTime:
        r.status = ImageRead::OverBudget;
        r.problem = pictureDecodeTimeText(budget.seconds);
        break;
    case BudgetedDevice::End::Stopped:
        r.status = ImageRead::Stopped;
        r.problem.clear();
        break;
    }
    r.image = QImage();
    return r;
}
