#include "documents/JpegReader.h"

#include "engine/JpegScans.h"

#include <QIODevice>
#include <QImage>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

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
    bool scanCutShort;
};

struct JpegProgress {
    jpeg_progress_mgr manager;
    const std::function<bool()> *spent;
    // An arithmetic-coded scan met a marker (one in the data, or the end marker handed over
    // where the data ends) with more than its last row of blocks to go.
    bool scanCutShort;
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
    // The scan still needed bits where the data ended, or where it met the end of the image
    // (a cut file closed with an end marker).
    if (level < 0 && errors->manager.msg_code == JWRN_HIT_MARKER &&
        (errors->source->exhausted || reinterpret_cast<j_decompress_ptr>(cinfo)->unread_marker == JPEG_EOI))
        errors->scanCutShort = true;
}

void jpegSilent(j_common_ptr) {}

void jpegProgress(j_common_ptr cinfo)
{
    auto *progress = reinterpret_cast<JpegProgress *>(cinfo->progress);
    if ((*progress->spent)())
        jpegFail(cinfo);
    // An arithmetic decoder takes what it lacks for zeros without a word (a Huffman decoder
    // warns): it only leaves the marker it met for later. Its last row of blocks may meet the
    // next marker in good data (the encoder leaves out the zeros at a scan's end); an earlier
    // one cannot. Between scans the row count stands at the end. A restart marker is where the
    // data says it is: the decoder takes it up at the end of its interval.
    const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    const int marker = d->unread_marker;
    const bool restart = marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
    if (d->arith_code && marker != 0 && !restart && d->input_iMCU_row + 1 < d->total_iMCU_rows)
        progress->scanCutShort = true;
}

// One decoded row into the picture, as Qt's reader lays it out.
void putRow(const J_COLOR_SPACE space, const JSAMPLE *in, int width, uchar *out)
{
    if (space != JCS_CMYK) {
        std::memcpy(out, in, size_t(width) * (space == JCS_GRAYSCALE ? 1 : 4));
        return;
    }
    // Adobe's inverted CMYK, which is what JPEG files hold.
    auto *rgb = reinterpret_cast<QRgb *>(out);
    for (int x = 0; x < width; ++x, in += 4) {
        const int k = in[3];
        rgb[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
    }
}

}  // namespace

ImageRead readJpegPicture(QIODevice *device, const std::function<bool()> &spent)
{
    ImageRead r;
    if (!device->seek(0))
        return r;
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    JpegProgress progress;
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
    progress.manager.progress_monitor = jpegProgress;
    progress.spent = &spent;
    progress.scanCutShort = false;
    jpeg_create_decompress(&cinfo);
    cinfo.src = &source->manager;
    cinfo.progress = &progress.manager;
    // Set between setjmp() and a possible longjmp(), read after it.
    QImage *volatile image = nullptr;
    JSAMPLE *volatile row = nullptr;
    if (setjmp(errors.failed) == 0) {
        if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
            QImage::Format format = QImage::Format_Invalid;
            switch (cinfo.num_components) {
            case 1:
                cinfo.out_color_space = JCS_GRAYSCALE;
                format = QImage::Format_Grayscale8;
                break;
            case 3:
                cinfo.out_color_space = JCS_EXT_BGRX;
                format = QImage::Format_RGB32;
                break;
            case 4:
                cinfo.out_color_space = JCS_CMYK;
                format = QImage::Format_RGB32;
                break;
            default:
                break;
            }
            if (format != QImage::Format_Invalid) {
                jpeg_start_decompress(&cinfo);
                image = new QImage(int(cinfo.output_width), int(cinfo.output_height), format);
                if (!image->isNull()) {
                    row = static_cast<JSAMPLE *>(
                        std::malloc(size_t(cinfo.output_width) * size_t(cinfo.output_components)));
                    while (row && cinfo.output_scanline < cinfo.output_height) {
                        const int y = int(cinfo.output_scanline);
                        JSAMPROW rows[1] = {row};
                        jpeg_read_scanlines(&cinfo, rows, 1);
                        putRow(cinfo.out_color_space, row, int(cinfo.output_width), image->scanLine(y));
                    }
                    if (row && !errors.scanCutShort)
                        jpeg_finish_decompress(&cinfo);
                }
            }
        }
    }
    const bool rowsRead = row != nullptr && cinfo.output_scanline == cinfo.output_height;
    std::free(row);
    jpeg_destroy_decompress(&cinfo);
    delete source;
    QImage *decoded = image;
    const bool whole = decoded && !decoded->isNull() && rowsRead;
    if (errors.scanCutShort || progress.scanCutShort) {
        r.problem = jpegCutText();
    } else if (whole) {
        r.status = ImageRead::Ok;
        r.size = decoded->size();
        r.image = std::move(*decoded);
    }
    delete decoded;
    return r;
}
