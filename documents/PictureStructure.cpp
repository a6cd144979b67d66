#include "documents/PictureStructure.h"

#include "documents/DeviceReading.h"

#include <QBuffer>
#include <QFile>

#include <climits>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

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
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8
           | quint32(uchar(b[at + 3]));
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
    if (directory.size() < 6 + 16 || le16(directory, 0) != 0 || (le16(directory, 2) != 1 && le16(directory, 2) != 2)
        || le16(directory, 4) == 0)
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
    if (!p.found || p.png || p.size.isEmpty() || p.bitsPerPixel <= 0 || p.bitsPerPixel > 32
        || beyondAnyPicture(p.size.width(), p.size.height()))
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
    QSize frameExtent;       // the first frame's right and bottom edges
    bool firstFrameWhole = false;
    bool cutShort = false;   // the data ends before the first frame does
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
        g.frameExtent = QSize(int(le16(descriptor, 0) + le16(descriptor, 4)), int(le16(descriptor, 2) + le16(descriptor, 6)));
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
    case 0:   // rows as they are
    case 3:   // rows as they are, with colour masks
    case 6: { // the same, with an alpha mask
        // The last row's padding is not needed for its pixels.
        const qint64 stride = (width * bits + 31) / 32 * 4;
        const qint64 needed = offset + stride * (height - 1) + (width * bits + 7) / 8;
        return device->size() < needed ? cut : std::string();
    }
    case 1:   // run-length codes of 8-bit pixels
    case 2: { // ... of 4-bit pixels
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
                return {};  // the end of the picture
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

// --- JPEG ----------------------------------------------------------------------------------
//
// A JPEG's coded data has no length: whether a scan is whole only shows by decoding it. A file
// that reaches its end marker is whole; one that does not is decoded here at an eighth of the
// size (no full picture is made) by the same library Qt's reader uses. When the data ends, the
// source hands the decoder an end marker, as Qt's does; a decoder that still needs bits of the
// scan then reports that it hit a marker. A scan that is whole needs none, so a file that
// lacks only its end marker passes.

struct JpegSource {
    jpeg_source_mgr manager;
    QIODevice *device;
    bool exhausted;
    JOCTET buffer[1 << 16];
};

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    JpegSource *source;
    volatile bool scanCutShort;
};

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr cinfo)
{
    auto *source = reinterpret_cast<JpegSource *>(cinfo->src);
    const qint64 n = source->device->read(reinterpret_cast<char *>(source->buffer), sizeof source->buffer);
    if (n <= 0) {
        source->exhausted = true;
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->manager.bytes_in_buffer = 2;
    } else {
        source->manager.bytes_in_buffer = size_t(n);
    }
    source->manager.next_input_byte = source->buffer;
    return TRUE;
}

void jpegSkip(j_decompress_ptr cinfo, long count)
{
    auto *source = reinterpret_cast<JpegSource *>(cinfo->src);
    while (count > long(source->manager.bytes_in_buffer)) {
        count -= long(source->manager.bytes_in_buffer);
        jpegFill(cinfo);
    }
    if (count > 0) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= size_t(count);
    }
}

void jpegFail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(cinfo->err)->failed, 1);
}

void jpegMessage(j_common_ptr cinfo, int level)
{
    auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    if (level < 0 && errors->manager.msg_code == JWRN_HIT_MARKER && errors->source->exhausted)
        errors->scanCutShort = true;
}

void jpegSilent(j_common_ptr) {}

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

// True when a scan of the JPEG stops before its end; false when the scans are whole, and
// when the decoder cannot read the file at all (Qt's reader, which uses the same library,
// then refuses it itself).
bool jpegScanCutShort(QIODevice *device)
{
    if (!device->seek(0))
        return false;
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    auto *source = new JpegSource;
    source->device = device;
    source->exhausted = false;
    source->manager.init_source = jpegInitSource;
    source->manager.fill_input_buffer = jpegFill;
    source->manager.skip_input_data = jpegSkip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = jpegTermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
    errors.manager.output_message = jpegSilent;
    errors.source = source;
    errors.scanCutShort = false;
    jpeg_create_decompress(&cinfo);
    cinfo.src = &source->manager;
    // Set between setjmp() and a possible longjmp(), read after it.
    JSAMPLE *volatile row = nullptr;
    if (setjmp(errors.failed) == 0) {
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
            cinfo.scale_num = 1;
            cinfo.scale_denom = 8;
            cinfo.dct_method = JDCT_IFAST;
            cinfo.do_fancy_upsampling = FALSE;
            cinfo.do_block_smoothing = FALSE;
            jpeg_start_decompress(&cinfo);
            row = static_cast<JSAMPLE *>(std::malloc(size_t(cinfo.output_width) * size_t(cinfo.output_components)));
            while (row && !errors.scanCutShort && cinfo.output_scanline < cinfo.output_height) {
                JSAMPROW rows[1] = {row};
                jpeg_read_scanlines(&cinfo, rows, 1);
            }
        }
    }
    std::free(row);
    jpeg_destroy_decompress(&cinfo);
    const bool cutShort = errors.scanCutShort;
    delete source;
    return cutShort;
}

} // namespace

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
    // A JPEG that reaches its end marker is whole, and most do: only one that does not is
    // decoded to tell a cut scan from a missing marker.
    if (format == "jpeg")
        return !jpegReachesItsEnd(device) && jpegScanCutShort(device) ? "the JPEG data ends before the picture does"
                                                                      : std::string();
    return {};
}

JpegScanCount jpegScans(QIODevice *device)
{
    if (auto *buffer = qobject_cast<QBuffer *>(device)) {
        const QByteArray &bytes = buffer->data();
        return countJpegScans(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
    }
    if (auto *file = qobject_cast<QFile *>(device)) {
        const qint64 size = file->size();
        if (uchar *mapped = size > 0 ? file->map(0, size) : nullptr) {
            const JpegScanCount count = countJpegScans(mapped, size_t(size));
            file->unmap(mapped);
            return count;
        }
    }
    if (!lookable(device))
        return JpegScanCount();
    const PositionKept kept(device);
    const QByteArray bytes = bytesAt(device, 0, device->size());
    return countJpegScans(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
}
