// The engine's own JPEG decoding, behind the library's functions that take encoded pictures:
// the pixels OpenCV's imdecode gives (which decoded them before), within a time.
#include "engine/ImageDecoder.h"
#include "engine/JpegDecoding.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Fills a width x height three-channel picture with pseudo-random bytes from a fixed seed, so
// every run encodes the same pixels.
cv::Mat noise(int width, int height)
{
    cv::Mat m(height, width, CV_8UC3);
    unsigned state = 5;
    // Each byte is the top 8 bits of the 32-bit state after one multiply-add step, which wraps
    // modulo 2^32; x runs to width * 3 because a row holds its three channels interleaved.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            m.ptr<unsigned char>(y)[x] = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    return m;
}

// A failed encoding is marked as a failure without ending the test, and the empty bytes it leaves
// then fail the cases that use them.
Bytes encoded(const cv::Mat &image, const std::vector<int> &params = {})
{
    Bytes out;
    EXPECT_TRUE(cv::imencode(".jpg", image, out, params));
    return out;
}

// A CMYK JPEG as Adobe's programs write it (inverted), which OpenCV cannot write.
Bytes cmykJpeg(int width, int height)
{
    // Plain libjpeg compression into memory; the buffer jpeg_mem_dest fills is copied into the
    // returned vector and then freed.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // jpeg_set_defaults goes after in_color_space because it picks the stored colour space from
    // it, and write_Adobe_marker is set after it so the defaults do not overwrite it.
    jpeg_set_defaults(&cinfo);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(width) * 4);
    // Each byte of a row is (x * 7 + row * 13) & 0xFF: on row 2, byte 3 is 21 + 26 = 47.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width * 4; ++x)
            row[size_t(x)] = static_cast<unsigned char>((x * 7 + int(cinfo.next_scanline) * 13) & 0xFF);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The JPEG with an EXIF block saying the orientation (big- or little-endian TIFF).
Bytes withOrientation(const Bytes &jpeg, int orientation, bool bigEndian)
{
    // Big-endian ("MM") writes the high byte first: 42 becomes 00 2A, and in "II" order 2A 00.
    const auto u16 = [bigEndian](Bytes &b, unsigned v) {
        b.push_back(static_cast<unsigned char>(bigEndian ? v >> 8 : v & 0xFF));
        b.push_back(static_cast<unsigned char>(bigEndian ? v & 0xFF : v >> 8));
    };
    const auto u32 = [&](Bytes &b, unsigned v) {
        if (bigEndian) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    // The TIFF header is the byte-order mark, 42, and offset 8 of the first directory, which
    // starts right after these 8 bytes.
    Bytes tiff = {static_cast<unsigned char>(bigEndian ? 'M' : 'I'), static_cast<unsigned char>(bigEndian ? 'M' : 'I')};
    u16(tiff, 42);
    u32(tiff, 8);
    u16(tiff, 1);  // one entry: the orientation, a SHORT
    u16(tiff, 0x0112);
    u16(tiff, 3);
    u32(tiff, 1);
    // The SHORT value fits the 4-byte value field, so it is written in place with two bytes of
    // padding, and a next-directory offset of 0 ends the chain.
    u16(tiff, unsigned(orientation));
    u16(tiff, 0);
    u32(tiff, 0);
    Bytes app1 = {0xFF, 0xE1};
    // The segment length counts its own two bytes, the six of "Exif\0\0" and the TIFF data, but
    // not the marker: 2 + 6 + 26 = 34 here.
    const size_t length = 2 + 6 + tiff.size();
    app1.push_back(static_cast<unsigned char>(length >> 8));
    app1.push_back(static_cast<unsigned char>(length & 0xFF));
    for (char c : {'E', 'x', 'i', 'f', '\0', '\0'})
        app1.push_back(static_cast<unsigned char>(c));
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The APP1 segment goes right after the two bytes of the start-of-image marker, ahead of the
    // encoder's own segments.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

cv::Mat opencvDecodes(const Bytes &bytes)
{
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

}  // namespace

TEST(JpegDecoding, PixelsAreThoseOpenCvDecodes)
{
    const cv::Mat picture = noise(61, 37);
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"baseline", encoded(picture)},
        {"progressive", encoded(picture, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"optimised, quality 40", encoded(picture, {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_QUALITY, 40})},
        {"restart markers", encoded(picture, {cv::IMWRITE_JPEG_RST_INTERVAL, 2})},
        {"grey", encoded(grey)},
        {"CMYK", cmykJpeg(45, 29)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat expected = opencvDecodes(c.bytes);
        ASSERT_FALSE(expected.empty());
        const cv::Mat got = decodeColourImage(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(got.type(), CV_8UC3);
        ASSERT_EQ(got.size(), expected.size());
        // An infinite norm of 0 means not one channel of one pixel differs from OpenCV's decoding.
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    }
}

TEST(JpegDecoding, TheExifOrientationIsAppliedAsOpenCvAppliesIt)
{
    const Bytes plain = encoded(noise(24, 16));
    // Orientations 5 to 8 swap the sides, so the 24 x 16 picture comes out 16 x 24; the size check
    // catches a decoder that keeps it as stored.
    for (bool bigEndian : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(orientation);
            const Bytes bytes = withOrientation(plain, orientation, bigEndian);
            EXPECT_EQ(jpegExifOrientation(bytes.data(), bytes.size()), orientation);
            const cv::Mat expected = opencvDecodes(bytes);
            const cv::Mat got = decodeColourImage(bytes.data(), bytes.size());
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
        }
}

// A decoding is ended once its time is up (here none: at the first row of blocks), and a JPEG
// whose data ends before the picture does is no picture, as the rest of the program reads it.
TEST(JpegDecoding, ADecodingEndsWithItsTimeAndACutPictureIsNone)
{
    const Bytes whole = encoded(noise(200, 120), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    EXPECT_FALSE(decodeJpegWithin(whole.data(), whole.size()).empty());
    EXPECT_TRUE(decodeJpegWithin(whole.data(), whole.size(), 0).empty());
    // 60% of a progressive file stops partway through its scans.
    const Bytes cut(whole.begin(), whole.begin() + long(whole.size() * 6 / 10));
    EXPECT_TRUE(decodeJpegWithin(cut.data(), cut.size()).empty());
    // Dropping only the last two bytes leaves every scan whole, and that still counts as a
    // picture.
    const Bytes unended(whole.begin(), whole.end() - 2);
    EXPECT_FALSE(decodeJpegWithin(unended.data(), unended.size()).empty());
}
