#include "documents/TgaReader.h"

#include "documents/DeviceReading.h"
#include "documents/PictureStructure.h"

#include <QVector>

#include <optional>

namespace {

constexpr int kHeaderSize = 18;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";  // with its NUL: the footer's last 18 bytes

struct TgaHeader {
    int idLength = 0;
    int mapType = 0;
    int imageType = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int mapDepth = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int descriptor = 0;

    bool runLength() const { return imageType >= 9; }
    bool mapped() const { return (imageType & 7) == 1; }
    bool grey() const { return (imageType & 7) == 3; }
    int alphaBits() const { return descriptor & 0x0F; }
    bool topDown() const { return descriptor & 0x20; }
    bool rightToLeft() const { return descriptor & 0x10; }
    int pixelBytes() const { return (depth + 7) / 8; }
    int mapEntryBytes() const { return (mapDepth + 7) / 8; }
};

bool colourDepth(int bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The header, when its fields make sense together.
std::optional<TgaHeader> parseHeader(const QByteArray &b)
{
    if (b.size() < kHeaderSize)
        return std::nullopt;
    TgaHeader h;
    h.idLength = uchar(b[0]);
    h.mapType = uchar(b[1]);
    h.imageType = uchar(b[2]);
    h.mapFirst = int(le16(b, 3));
    h.mapLength = int(le16(b, 5));
    h.mapDepth = uchar(b[7]);
    h.width = int(le16(b, 12));
    h.height = int(le16(b, 14));
    h.depth = uchar(b[16]);
    h.descriptor = uchar(b[17]);
    const bool typeKnown = h.imageType == 1 || h.imageType == 2 || h.imageType == 3 || h.imageType == 9 ||
                           h.imageType == 10 || h.imageType == 11;
    // Interleaved rows (the two top bits) belong to no writer of the last thirty years.
    if (h.mapType > 1 || !typeKnown || h.width == 0 || h.height == 0 || (h.descriptor & 0xC0) || h.alphaBits() > 8)
        return std::nullopt;
    if (h.mapType == 1 && (h.mapLength == 0 || !colourDepth(h.mapDepth)))
        return std::nullopt;
    if (h.mapped() && (h.mapType != 1 || (h.depth != 8 && h.depth != 16)))
        return std::nullopt;
    if (h.grey() && h.depth != 8 && h.depth != 16)
        return std::nullopt;
    if (!h.mapped() && !h.grey() && !colourDepth(h.depth))
        return std::nullopt;
    return h;
}

bool hasFooter(QIODevice *device)
{
    const QByteArray tail = bytesAt(device, device->size() - kHeaderSize, kHeaderSize);
    return tail == QByteArray(kFooterSignature, int(sizeof kFooterSignature));
}

// One pixel or colour-map entry of `bits` bits, as stored (little-endian, blue first).
QRgb colourOf(const uchar *p, int bits, bool withAlpha)
{
    switch (bits) {
    case 15:
    case 16: {
        const int v = p[0] | p[1] << 8;
        const auto five = [](int c) { return (c << 3) | (c >> 2); };
        return qRgba(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), withAlpha && !(v & 0x8000) ? 0 : 255);
    }
    case 24:
        return qRgb(p[2], p[1], p[0]);
    default:  // 32
        return qRgba(p[2], p[1], p[0], withAlpha ? p[3] : 255);
    }
}

}  // namespace

bool isTgaPicture(QIODevice *device, const QByteArray &qtFormat)
{
    // Every other format Qt recognises has a signature of its own in front.
    if (!device || device->isSequential() || (!qtFormat.isEmpty() && qtFormat != "ico" && qtFormat != "tga"))
        return false;
    const PositionKept kept(device);
    if (!parseHeader(bytesAt(device, 0, kHeaderSize)))
        return false;
    if (hasFooter(device))
        return true;
    // Without the footer the header is all there is to go by; an icon's directory that leads
    // to a picture is an icon.
    return !iconDirectoryHoldsPicture(device);
}

ImageRead readTgaPicture(QIODevice *device, qint64 maxPixels)
{
    ImageRead r;
    const PositionKept kept(device);
    const std::optional<TgaHeader> header = parseHeader(bytesAt(device, 0, kHeaderSize));
    if (!header)
        return r;
    const TgaHeader &h = *header;
    r.size = QSize(h.width, h.height);
    if (qint64(h.width) * h.height > maxPixels) {
        r.status = ImageRead::TooLarge;
        return r;
    }
    static const char cut[] = "the TGA data ends before the picture does";
    ForwardReader in(device, kHeaderSize);
    if (!in.skip(h.idLength)) {
        r.problem = cut;
        return r;
    }
    // 15- and 16-bit values carry one bit of alpha, 32-bit ones eight, when the header says
    // the picture has alpha bits at all; many writers leave them zero and mean opaque.
    const bool withAlpha = h.alphaBits() > 0;
    QVector<QRgb> map;
    if (h.mapType == 1) {
        map.resize(h.mapLength);
        uchar entry[4];
        for (QRgb &colour : map) {
            if (!in.bytes(entry, h.mapEntryBytes())) {
                r.problem = cut;
                return r;
            }
            colour = colourOf(entry, h.mapDepth, withAlpha);
        }
    }
    QImage image(h.width, h.height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())  // no memory for it
        return r;
    const auto pixel = [&](const uchar *p) -> QRgb {
        if (h.mapped()) {
            const int index = (h.depth == 16 ? p[0] | p[1] << 8 : p[0]) - h.mapFirst;
            return index >= 0 && index < map.size() ? map[index] : qRgb(0, 0, 0);
        }
        if (h.grey())
            return qRgba(p[0], p[0], p[0], withAlpha && h.depth == 16 ? p[1] : 255);
        return colourOf(p, h.depth, withAlpha);
    };
    const qint64 total = qint64(h.width) * h.height;
    qint64 done = 0;
    const auto put = [&](QRgb colour) {
        int x = int(done % h.width);
        int y = int(done / h.width);
        if (!h.topDown())
            y = h.height - 1 - y;
        if (h.rightToLeft())
            x = h.width - 1 - x;
        reinterpret_cast<QRgb *>(image.scanLine(y))[x] = colour;
        ++done;
    };
    uchar value[4];
    while (done < total) {
        if (!h.runLength()) {
            if (!in.bytes(value, h.pixelBytes())) {
                r.problem = cut;
                return r;
            }
            put(pixel(value));
            continue;
        }
        const int packet = in.byte();
        if (packet < 0) {
            r.problem = cut;
            return r;
        }
        // A packet may run on into the next row; none runs past the picture.
        const qint64 count = qMin<qint64>((packet & 0x7F) + 1, total - done);
        if (packet & 0x80) {
            if (!in.bytes(value, h.pixelBytes())) {
                r.problem = cut;
                return r;
            }
            const QRgb colour = pixel(value);
            for (qint64 i = 0; i < count; ++i)
                put(colour);
        } else {
            for (qint64 i = 0; i < count; ++i) {
                if (!in.bytes(value, h.pixelBytes())) {
                    r.problem = cut;
                    return r;
                }
                put(pixel(value));
            }
        }
    }
    r.status = ImageRead::Ok;
    r.image = std::move(image);
    return r;
}
