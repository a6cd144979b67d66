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

bool isReadableImageFormat(const QByteArray &format)
{
    static const char *const formats[] = {"png", "jpeg", "bmp", "gif", "webp", "tiff",
                                          "ico", "tga", "wbmp", "pbm", "pgm", "ppm"};
    for (const char *f : formats) {
        if (format == f)
            return true;
    }
    return false;
}

namespace {

// Whether a JPEG's data reaches its end-of-image marker. The segments before the first scan
// are skipped by their lengths (an EXIF thumbnail carries markers of its own); from the first
// scan on, the marker's two bytes cannot occur in the coded data (a 0xFF there is followed
// by 0x00 or a restart marker), so finding them means the picture is whole. Reads the
// device from its start in pieces; a device that cannot seek passes.
bool jpegReachesItsEnd(QIODevice *device)
{
    if (device->isSequential() || !device->seek(0))
        return true;
    const QByteArray head = device->read(2);
    if (head.size() != 2 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return true;  // not a JPEG stream after all: the decoder's word stands
    // Segments up to the first scan (start of scan: 0xFFDA).
    for (;;) {
        QByteArray marker = device->read(2);
        if (marker.size() != 2)
            return false;
        while (uchar(marker[0]) == 0xFF && uchar(marker[1]) == 0xFF) {  // fill bytes
            const QByteArray next = device->read(1);
            if (next.size() != 1)
                return false;
            marker = QByteArray(1, char(0xFF)) + next;
        }
        if (uchar(marker[0]) != 0xFF)
            return true;  // not where a marker belongs: leave it to the decoder
        const uchar code = uchar(marker[1]);
        if (code == 0xD9)
            return true;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;  // markers without a length
        const QByteArray length = device->read(2);
        if (length.size() != 2)
            return false;
        const int size = (uchar(length[0]) << 8) | uchar(length[1]);
        if (size < 2)
            return true;
        if (code == 0xDA)
            break;
        if (!device->seek(device->pos() + size - 2))
            return false;
        if (device->pos() > device->size())
            return false;
    }
    // The coded data: look for the end-of-image marker, a piece at a time.
    char last = 0;
    for (;;) {
        const QByteArray piece = device->read(1 << 16);
        if (piece.isEmpty())
            return false;
        if (last == char(0xFF) && piece[0] == char(0xD9))
            return true;
        if (piece.contains("\xFF\xD9"))
            return true;
        last = piece[piece.size() - 1];
    }
}

} // namespace

ImageRead readImageWithin(QIODevice *device, qint64 maxPixels)
{
    ImageRead r;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    // Asked before anything else: the reader that recognised the content is the one that
    // decodes it, and a format not on the list never gets to look further than its header.
    const QByteArray format = reader.format();
    if (!isReadableImageFormat(format))
        return r;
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
    if (format == "jpeg" && !jpegReachesItsEnd(device)) {
        r.problem = "the JPEG data ends before the picture does";
        return r;
    }
    r.status = ImageRead::Ok;
    r.image = std::move(image);
    return r;
}
