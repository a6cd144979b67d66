/*
 * Decodes a JPEG held in memory with libjpeg under a deadline, giving the same pixels as OpenCV's
 * colour imdecode. decodeJpegWithin installs error, warning and progress hooks: a libjpeg error or
 * an expired deadline longjmps back to its setjmp, and a warning of a marker hit mid-scan sets
 * cutShort, which stops readPixels' row loop. readPixels allocates its pictures on the heap so
 * they outlive that jump, and the caller frees them after destroying libjpeg's state. A C++
 * exception from inside is held and rethrown only after that cleanup, and a whole picture is then
 * turned by the orientation jpegExifOrientation reads.
 */
#include "JpegDecoding.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <exception>

#include <jerror.h>
#include <jpeglib.h>

namespace {

using Clock = std::chrono::steady_clock;

// manager must stay the first member: the hooks cast libjpeg's cinfo->err pointer back to Errors.
struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    bool cutShort;
};

// manager must stay first for the same cast from cinfo->progress.
struct Progress {
    jpeg_progress_mgr manager;
    Clock::time_point deadline;
};

void fail(j_common_ptr cinfo)
{
    // libjpeg's error_exit must not return; this jumps to the setjmp in decodeJpegWithin, which
    // then returns an empty picture.
    std::longjmp(reinterpret_cast<Errors *>(cinfo->err)->failed, 1);
}

void message(j_common_ptr cinfo, int level)
{
    // A scan that needs data where the data ends or meets a marker: a cut picture.
    auto *errors = reinterpret_cast<Errors *>(cinfo->err);
    if (level < 0 && errors->manager.msg_code == JWRN_HIT_MARKER)
        errors->cutShort = true;
}

// Replaces libjpeg's default output, which writes warnings to stderr.
void silent(j_common_ptr) {}

void progress(j_common_ptr cinfo)
{
    // libjpeg calls this during decoding; past the deadline it leaves through the same jump as an
    // error, so whole stays false.
    if (Clock::now() > reinterpret_cast<Progress *>(cinfo->progress)->deadline)
        fail(cinfo);
}

// For bytes 12 34, big-endian gives 0x1234; little-endian gives 0x3412.
unsigned readUnsigned(const unsigned char *p, int bytes, bool bigEndian)
{
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= unsigned(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

// The orientation tag of the TIFF structure an EXIF block holds, or 1.
int tiffOrientation(const unsigned char *tiff, size_t size)
{
    if (size < 8)
        return 1;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    // The first directory's offset counts from the TIFF header's start, as do the entry offsets
    // below.
    const size_t ifd = readUnsigned(tiff + 4, 4, big);
    if (ifd + 2 > size)
        return 1;
    const unsigned entries = readUnsigned(tiff + ifd, 2, big);
    for (unsigned i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + size_t(i) * 12;
        if (at + 12 > size)
            return 1;
        // Tag 0x0112 of type 3 (SHORT) keeps its value in the first two bytes of the value field;
        // values outside 1 to 8 count as 1.
        if (readUnsigned(tiff + at, 2, big) == 0x0112 && readUnsigned(tiff + at + 2, 2, big) == 3) {
            const unsigned value = readUnsigned(tiff + at + 8, 2, big);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// The picture turned as OpenCV turns it for an orientation.
void applyOrientation(cv::Mat &image, int orientation)
{
    // flip code 1 mirrors left-right, 0 top-bottom, -1 both; 6 (transpose, then mirror) turns the
    // picture a quarter clockwise.
    switch (orientation) {
    case 2:
        cv::flip(image, image, 1);
        break;
    case 3:
        cv::flip(image, image, -1);
        break;
    case 4:
        cv::flip(image, image, 0);
        break;
    case 5:
        cv::transpose(image, image);
        break;
    case 6:
        cv::transpose(image, image);
        cv::flip(image, image, 1);
        break;
    case 7:
        cv::transpose(image, image);
        cv::flip(image, image, -1);
        break;
    case 8:
        cv::transpose(image, image);
        cv::flip(image, image, 0);
        break;
    default:
        break;
    }
}

// CMYK as JPEG files hold it (Adobe's, inverted) into BGR, as OpenCV turns it.
void cmykRowToBgr(const unsigned char *cmyk, unsigned char *bgr, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = cmyk[3];
        // With inverted values, c = 0 and k = 255 give 255 - (255 * 255 >> 8) = 1 for red.
        bgr[2] = static_cast<unsigned char>(k - ((255 - cmyk[0]) * k >> 8));
        bgr[1] = static_cast<unsigned char>(k - ((255 - cmyk[1]) * k >> 8));
        bgr[0] = static_cast<unsigned char>(k - ((255 - cmyk[2]) * k >> 8));
    }
}

// The picture's rows into image (made here), CMYK through a row of its own; libjpeg's errors
// leave by longjmp, so the pictures are held by pointers the caller frees.
void readPixels(jpeg_decompress_struct &cinfo, Errors &errors, cv::Mat *volatile &image, cv::Mat *volatile &cmyk)
{
    jpeg_read_header(&cinfo, TRUE);
    const bool fourComponents = cinfo.num_components == 4;
    // Three-component and grey pictures come out as BGR rows written straight into image; four
    // components are read as CMYK through one row and converted.
    cinfo.out_color_space = fourComponents ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const int width = int(cinfo.output_width);
    const int height = int(cinfo.output_height);
    image = new cv::Mat(height, width, CV_8UC3);
    if (fourComponents)
        cmyk = new cv::Mat(1, width, CV_8UC4);
    // After a cut, the remaining rows hold no real data, so the loop stops and the picture counts
    // as not whole.
    while (cinfo.output_scanline < cinfo.output_height && !errors.cutShort) {
        const int y = int(cinfo.output_scanline);
        JSAMPROW row = cmyk ? cmyk->ptr<JSAMPLE>() : image->ptr<JSAMPLE>(y);
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk)
            cmykRowToBgr(cmyk->ptr<unsigned char>(), image->ptr<unsigned char>(y), width);
    }
}

}  // namespace

int jpegExifOrientation(const unsigned char *data, size_t size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return 1;
    size_t at = 2;
    // The segments before the first frame header or scan, where EXIF stands.
    while (at + 4 <= size && data[at] == 0xFF) {
        const unsigned char code = data[at + 1];
        // A scan, the end of image or any frame header (0xC0 to 0xCF except the DHT and DAC
        // tables) ends the search.
        if (code == 0xDA || code == 0xD9 || (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xCC))
            return 1;
        // The length counts its own two bytes: length 16 puts the next marker at at + 18.
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            return 1;
        // The TIFF data starts after the marker, length and six-byte "Exif" identifier, so at at +
        // 10 with length - 8 bytes.
        if (code == 0xE1 && length >= 8 && std::memcmp(data + at + 4, "Exif\0\0", 6) == 0)
            return tiffOrientation(data + at + 10, length - 8);
        at += 2 + length;
    }
    return 1;
}

cv::Mat decodeJpegWithin(const unsigned char *data, size_t size, int seconds)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return cv::Mat();
    jpeg_decompress_struct cinfo;
    Errors errors;
    Progress watch;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = fail;
    errors.manager.emit_message = message;
    errors.manager.output_message = silent;
    errors.cutShort = false;
    watch.manager.progress_monitor = progress;
    watch.deadline = Clock::now() + std::chrono::seconds(seconds);
    jpeg_create_decompress(&cinfo);
    // Set after jpeg_create_decompress, which clears the struct except its err pointer.
    cinfo.progress = &watch.manager;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Set between setjmp() and a possible longjmp(), read after it.
    cv::Mat *volatile image = nullptr;
    cv::Mat *volatile cmyk = nullptr;
    volatile bool whole = false;
    std::exception_ptr thrown;
    // setjmp returns nonzero only after fail jumps back, skipping straight to cleanup.
    if (setjmp(errors.failed) == 0) {
        try {
            readPixels(cinfo, errors, image, cmyk);
            whole = !errors.cutShort && cinfo.output_scanline == cinfo.output_height;
        } catch (...) {
            thrown = std::current_exception();
        }
    }
    // Runs on every path, before any rethrow, so libjpeg's memory is freed whatever happened.
    jpeg_destroy_decompress(&cinfo);
    delete cmyk;
    if (thrown) {
        delete image;
        std::rethrow_exception(thrown);
    }
    cv::Mat decoded;
    // cv::Mat assignment shares the pixel data, so deleting the heap header keeps decoded's
    // pixels.
    if (image && whole)
        decoded = *image;
    delete image;
    if (!decoded.empty())
        applyOrientation(decoded, jpegExifOrientation(data, size));
    return decoded;
}
