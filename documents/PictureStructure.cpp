#include "documents/PictureStructure.h"

#include "documents/DeviceReading.h"

#include <climits>

namespace {

bool lookable(QIODevice *device)
{
    return device && device->isOpen() && !device->isSequential();
}

qint64 sle32(const QByteArray &b, int at)
{
    return qint64(qint32(le32(b, at)));
}

quint32 be32(const QByteArray &b, int at)
{
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 |
           quint32(uchar(b[at + 3]));
}

qint64 area(const QSize &s)
{
    return s.isValid() ? qint64(s.width()) * s.height() : 0;
}

// Sizes beyond any picture a reader would decode (the limit refuses them first); past this
// the byte counts below could overflow, so such a header is left to the reader.
bool beyondAnyPicture(qint64 width, qint64 height)
{
    return width * height > (qint64(1) << 40);
}

// --- Icons and cursors -------------------------------------------------------------------

// The picture an icon reader decodes: the first one its directory lists.
struct IconPicture {
    bool found = false;
    qint64 offset = 0;
    bool png = false;
    QSize size;
    // A BMP inside: its header and colour data.
    quint32 headerSize = 0;
    int bitsPerPixel = 0;
    quint32 compression = 0;
    quint32 coloursUsed = 0;
};

IconPicture firstIconPicture(QIODevice *device)
{
    IconPicture p;
    const QByteArray directory = bytesAt(device, 0, 6 + 16);
    if (directory.size() < 6 + 16 || le16(directory, 0) != 0 || (le16(directory, 2) != 1 && le16(directory, 2) != 2) ||
        le16(directory, 4) == 0)
        return p;
    p.offset = le32(directory, 6 + 12);
    const QByteArray head = bytesAt(device, p.offset, 40);
    static const char pngSignature[] = "\x89PNG\r\n\x1a\n";
    if (head.size() >= 24 && head.startsWith(QByteArray(pngSignature, 8)) && head.mid(12, 4) == "IHDR") {
        p.found = true;
        p.png = true;
        const quint32 width = be32(head, 16), height = be32(head, 20);
        // PNG sizes are below 2^31; anything else says the picture is far too large.
        p.size = QSize(int(qMin<quint32>(width, INT_MAX)), int(qMin<quint32>(height, INT_MAX)));
        return p;
    }
    if (head.size() < 12)
        return p;
    p.headerSize = le32(head, 0);
    qint64 width = 0, height = 0;
    if (p.headerSize == 12) {
        width = le16(head, 4);
        height = le16(head, 6);
        p.bitsPerPixel = int(le16(head, 10));
    } else if (p.headerSize >= 40 && head.size() >= 40) {
        width = std::llabs(sle32(head, 4));
        height = std::llabs(sle32(head, 8));
        p.bitsPerPixel = int(le16(head, 14));
        p.compression = le32(head, 16);
        p.coloursUsed = le32(head, 32);
    } else {
        return p;
    }
    p.found = true;
    // The height counts the colour rows and the mask's rows.
    p.size = QSize(int(qMin<qint64>(width, INT_MAX)), int(qMin<qint64>(height / 2, INT_MAX)));
    return p;
}

std::string iconEndsEarly(QIODevice *device)
{
    const IconPicture p = firstIconPicture(device);
    // A PNG inside is checked by its own reader, which refuses one that stops early.
    if (!p.found || p.png || p.size.isEmpty() || p.bitsPerPixel <= 0 || p.bitsPerPixel > 32 ||
        beyondAnyPicture(p.size.width(), p.size.height()))
        return {};
    const qint64 width = p.size.width(), height = p.size.height();
    const bool core = p.headerSize == 12;
    qint64 palette = 0;
    if (p.bitsPerPixel <= 8) {
        const qint64 full = qint64(1) << p.bitsPerPixel;
        const qint64 colours = p.coloursUsed > 0 && p.coloursUsed < full ? p.coloursUsed : full;
        palette = colours * (core ? 3 : 4);
    }
    const qint64 masks = p.headerSize == 40 && p.compression == 3 ? 12 : 0;
    const qint64 colourRows = (width * p.bitsPerPixel + 31) / 32 * 4 * height;
    // Pictures of 32 bits carry their transparency in their colour data; for the others the
    // mask after it is the only transparency there is.
    const qint64 maskRows = p.bitsPerPixel < 32 ? (width + 31) / 32 * 4 * height : 0;
    const qint64 needed = p.offset + p.headerSize + palette + masks + colourRows + maskRows;
    if (device->size() < needed)
        return "the icon's data ends before its picture does";
    return {};
}

// --- GIF -----------------------------------------------------------------------------------

struct GifLayout {
    QSize screen;
    QSize frameExtent;  // the first frame's right and bottom edges
    bool firstFrameWhole = false;
    bool cutShort = false;  // the data ends before the first frame does
};

// Passes the sub-blocks that follow an extension or a frame, up to their terminator.
bool skipSubBlocks(ForwardReader &in)
{
    for (;;) {
        const int length = in.byte();
        if (length < 0)
            return false;
        if (length == 0)
            return true;
        if (!in.skip(length))
            return false;
    }
}

// The layout up to the first frame's descriptor, and with throughFirstFrame on through that
// frame's data (which is the bulk of the file: the size alone does not need it read).
GifLayout gifLayout(QIODevice *device, bool throughFirstFrame)
{
    GifLayout g;
    const QByteArray head = bytesAt(device, 0, 13);
    if (head.size() < 13 || !head.startsWith("GIF8"))
        return g;
    g.screen = QSize(int(le16(head, 6)), int(le16(head, 8)));
    const int packed = uchar(head[10]);
    ForwardReader in(device, 13);
    const auto skipColourTable = [&in](int flags) { return !(flags & 0x80) || in.skip(3 << ((flags & 7) + 1)); };
    if (!skipColourTable(packed)) {
        g.cutShort = true;
        return g;
    }
    for (;;) {
        const int kind = in.byte();
        if (kind < 0) {
            g.cutShort = true;
            return g;
        }
        if (kind == 0x21) {  // an extension: its label, then sub-blocks
            if (in.byte() < 0 || !skipSubBlocks(in)) {
                g.cutShort = true;
                return g;
            }
            continue;
        }
        if (kind != 0x2C)  // the trailer, or something no reader takes for a frame
            return g;
        char d[9];
        for (char &c : d) {
            const int b = in.byte();
            if (b < 0) {
                g.cutShort = true;
                return g;
            }
            c = char(b);
        }
        const QByteArray descriptor(d, 9);
        g.frameExtent =
            QSize(int(le16(descriptor, 0) + le16(descriptor, 4)), int(le16(descriptor, 2) + le16(descriptor, 6)));
        if (!throughFirstFrame)
            return g;
        if (!skipColourTable(uchar(d[8])) || in.byte() < 0 || !skipSubBlocks(in)) {  // code size, then the data
            g.cutShort = true;
            return g;
        }
        g.firstFrameWhole = true;
        return g;
    }
}

// --- BMP -----------------------------------------------------------------------------------

std::string bmpEndsEarly(QIODevice *device)
{
    const QByteArray head = bytesAt(device, 0, 14 + 40);
    if (head.size() < 14 + 12 || !head.startsWith("BM"))
        return {};
    const qint64 offset = le32(head, 10);
    const quint32 headerSize = le32(head, 14);
    qint64 width = 0, height = 0;
    int bits = 0;
    quint32 compression = 0;
    if (headerSize == 12) {
        width = le16(head, 18);
        height = le16(head, 20);
        bits = int(le16(head, 24));
    } else if (headerSize >= 40 && head.size() >= 14 + 40) {
        width = std::llabs(sle32(head, 18));
        height = std::llabs(sle32(head, 22));
        bits = int(le16(head, 28));
        compression = le32(head, 30);
    } else {
        return {};
    }
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 32 || beyondAnyPicture(width, height))
        return {};
    static const char cut[] = "the BMP data ends before the picture does";
    switch (compression) {
    case 0:    // rows as they are
    case 3:    // rows as they are, with colour masks
    case 6: {  // the same, with an alpha mask
        // The last row's padding is not needed for its pixels.
        const qint64 stride = (width * bits + 31) / 32 * 4;
        const qint64 needed = offset + stride * (height - 1) + (width * bits + 7) / 8;
        return device->size() < needed ? cut : std::string();
    }
    case 1:    // run-length codes of 8-bit pixels
    case 2: {  // ... of 4-bit pixels
        ForwardReader in(device, offset);
        qint64 rows = 0;
        for (;;) {
            const int count = in.byte();
            const int value = in.byte();
            if (count < 0 || value < 0)
                return cut;
            if (count > 0)
                continue;  // a run of one value
            if (value == 1)
                return {};     // the end of the picture
            if (value == 0) {  // the end of a row
                if (++rows >= height)
                    return {};
                continue;
            }
            if (value == 2) {  // a move right and down
                if (in.byte() < 0)
                    return cut;
                const int down = in.byte();
                if (down < 0)
                    return cut;
                rows += down;
                if (rows >= height)
                    return {};
                continue;
            }
            // value pixels as they are, padded to an even number of bytes
            qint64 bytes = compression == 1 ? value : (value + 1) / 2;
            bytes += bytes & 1;
            if (!in.skip(bytes))
                return cut;
        }
    }
    default:
        return {};
    }
}

}  // namespace

QSize innerPictureSize(const QByteArray &format, QIODevice *device)
{
    if (!lookable(device))
        return QSize();
    const PositionKept kept(device);
    if (format == "ico")
        return firstIconPicture(device).size;
    if (format == "gif") {
        const GifLayout g = gifLayout(device, false);
        return area(g.frameExtent) > area(g.screen) ? g.frameExtent : g.screen;
    }
    return QSize();
}

bool iconDirectoryHoldsPicture(QIODevice *device)
{
    if (!lookable(device))
        return false;
    const PositionKept kept(device);
    return firstIconPicture(device).found;
}

std::string pictureEndsEarly(const QByteArray &format, QIODevice *device)
{
    if (!lookable(device))
        return {};
    const PositionKept kept(device);
    if (format == "bmp")
        return bmpEndsEarly(device);
    if (format == "ico")
        return iconEndsEarly(device);
    if (format == "gif")
        return gifLayout(device, true).cutShort ? "the GIF data ends before its first picture does" : std::string();
    return {};
}

JpegScanCount jpegScans(QIODevice *device)
{
    if (!lookable(device))
        return JpegScanCount();
    const PositionKept kept(device);
    if (!device->seek(0))
        return JpegScanCount();
    // Read a piece at a time, as a decoder reads: what the device gives as it is read now.
    JpegBytes bytes([device](unsigned char *to, size_t capacity) {
        const qint64 n = device->read(reinterpret_cast<char *>(to), qint64(capacity));
        return n > 0 ? size_t(n) : size_t(0);
    });
    return countJpegScans(bytes);
}
