#include "documents/ImageInput.h"

#include "documents/BudgetedDevice.h"
#include "documents/JpegReader.h"
#include "documents/PictureStructure.h"
#include "documents/TgaReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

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

namespace {

// Qt converts a large picture in parts over its global thread pool and waits for every part;
// where a thread of the pool cannot be started (a limit on the threads or on the address
// space) its part never runs and the wait never ends. So the picture is converted here, on the
// calling thread, in bands whose bytes are too few for Qt to share them out (under 128 KB).
QImage convertedOnThisThread(const QImage &picture, QImage::Format format)
{
    if (picture.format() == format)
        return picture;
    QImage out(picture.size(), format);
    if (out.isNull())
        throw std::bad_alloc();
    constexpr qsizetype kBandBytes = qsizetype(64) << 10;
    const qsizetype rowBytes = std::max<qsizetype>(picture.bytesPerLine(), out.bytesPerLine());
    const int band = int(std::max<qsizetype>(1, kBandBytes / rowBytes));
    const size_t outRow = size_t(out.bytesPerLine());
    for (int y = 0; y < picture.height(); y += band) {
        const int rows = std::min(band, picture.height() - y);
        QImage part(picture.constScanLine(y), picture.width(), rows, picture.bytesPerLine(), picture.format());
        part.setColorTable(picture.colorTable());
        const QImage converted = part.convertToFormat(format);
        if (converted.isNull())
            throw std::bad_alloc();
        for (int r = 0; r < rows; ++r)
            std::memcpy(out.scanLine(y + r), converted.constScanLine(r), outRow);
    }
    return out;
}

}  // namespace

EngineInput engineInput(const QImage &picture)
{
    EngineInput input;
    if (picture.isNull())
        return input;
    if (qint64(picture.width()) * picture.height() > kMaxImagePixels)
        throw ImageTooLarge();
    const QImage opaque = picture.hasAlphaChannel() ? flattenOnWhite(picture) : picture;
    if (opaque.isNull())
        throw std::bad_alloc();
    input.image_ = convertedOnThisThread(opaque, QImage::Format_RGB32);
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

namespace {

bool deviceHoldsReadablePicture(QIODevice *device)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    return isTgaPicture(device, format) || isReadableImageFormat(format);
}

}  // namespace

bool holdsReadablePicture(const QByteArray &bytes)
{
    QByteArray copy = bytes;  // QBuffer wants a mutable array; a shallow copy
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return deviceHoldsReadablePicture(&buffer);
}

bool fileHoldsReadablePicture(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && deviceHoldsReadablePicture(&file);
}

namespace {

// A JPEG is read by the program's own decoder, its size taken from its frame header as the
// scans are counted: Qt's header reader would first gather every comment and application
// segment into a description (some 0.3 s a megabyte of them), beyond any budget or stop.
ImageRead readJpegWithin(BudgetedDevice *device, qint64 maxPixels)
{
    ImageRead r;
    const JpegScanCount scans = jpegScans(device);
    if (device->ended() != BudgetedDevice::End::None)
        return r;
    if (scans.unreadable) {
        r.problem = jpegUnreadableText();
        return r;
    }
    if (scans.tooMany()) {
        r.status = ImageRead::OverBudget;
        r.problem = jpegScanRefusalText(scans);
        return r;
    }
    if (scans.cutArithmetic()) {
        r.problem = jpegCutText();
        return r;
    }
    const auto tooLarge = [maxPixels](const QSize &size) {
        return size.isValid() && qint64(size.width()) * size.height() > maxPixels;
    };
    r.size = QSize(scans.width, scans.height);
    if (tooLarge(r.size)) {
        r.status = ImageRead::TooLarge;
        return r;
    }
    ImageRead jpeg = readJpegPicture(device, [device] { return device->spent(); });
    jpeg.imageCount = 1;
    if (jpeg.status != ImageRead::Ok) {
        jpeg.size = r.size;
    } else if (tooLarge(jpeg.size)) {
        jpeg.status = ImageRead::TooLarge;
        jpeg.image = QImage();
    }
    return jpeg;
}

ImageRead readWithin(BudgetedDevice *device, qint64 maxPixels)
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
    if (format == "jpeg")
        return readJpegWithin(device, maxPixels);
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
    ImageRead r = readWithin(&budgeted, maxPixels);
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
