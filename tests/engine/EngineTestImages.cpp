/*
 * Builds the images the recognition tests feed to the engine. It reads the committed fixture and
 * its text lines, and derives variants from the fixture: its first line alone, the fixture on a
 * blank page, and the fixture turned by 180 degrees. It also makes inputs meant to fail decoding
 * or strain size limits. pixelsOf decodes encoded bytes into 4-byte pixels whose rows may carry a
 * trailing gap, and Pixels::view hands that matrix's buffer to the engine as a PixelView without
 * copying. unreadableViews spoils one field at a time of such a view. hugeCanvasPng rewrites a
 * small real PNG's header and recomputes its checksum, so the file stays well-formed while
 * declaring any size.
 */
#include "EngineTestImages.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace engine_test {

// The view borrows bgrx's buffer, so it is usable only while this Pixels lives. bytesPerLine is
// taken from step, so it includes any gap that pixelsOf left after each row.
PixelView Pixels::view() const
{
    PixelView v;
    v.bgrx = bgrx.data;
    v.width = bgrx.cols;
    v.height = bgrx.rows;
    v.bytesPerLine = bgrx.step;
    return v;
}

Pixels pixelsOf(const std::vector<unsigned char> &encoded, int extraRowBytes)
{
    Pixels p;
    cv::Mat bgr;
    try {
        // Empty bytes skip imdecode altogether and end up as the same empty Pixels that
        // undecodable bytes give.
        if (!encoded.empty())
            bgr = cv::imdecode(encoded, cv::IMREAD_COLOR);
    } catch (const cv::Exception &) {
        // Refused by assertion (an absurd canvas): no picture, as for bytes that are none.
    }
    if (bgr.empty())
        return p;
    // The gap holds a colour no page has, so reading into it would show.
    const int gap = (extraRowBytes + 3) / 4;
    cv::Mat rows(bgr.rows, bgr.cols + gap, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    // bgrx is a region of the wider matrix, so its step is the wider row's. cvtColor then fills
    // that region in place, because it already has the BGRA size and type; the gap columns keep
    // their fill colour.
    p.bgrx = rows(cv::Rect(0, 0, bgr.cols, bgr.rows));
    cv::cvtColor(bgr, p.bgrx, cv::COLOR_BGR2BGRA);
    return p;
}

// Each spoiled view differs from page in exactly one field, and a default PixelView comes first.
// In shortRows the stride is one byte under a full row: width 100 gives 399 instead of 400.
std::vector<PixelView> unreadableViews(const PixelView &page)
{
    PixelView noPixels = page;
    noPixels.bgrx = nullptr;
    PixelView noHeight = page;
    noHeight.height = 0;
    PixelView shortRows = page;
    shortRows.bytesPerLine = size_t(page.width) * 4 - 1;
    return {PixelView(), noPixels, noHeight, shortRows};
}

std::vector<unsigned char> readFile(const std::string &path)
{
    // A missing or unreadable file yields an empty vector, because the stream iterators meet at
    // once.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixturePath()
{
    // The directory comes from the KARVO_TEST_DIR macro given at build time.
    return std::string(KARVO_TEST_DIR) + "/fixtures/lines.png";
}

std::vector<unsigned char> fixturePng()
{
    return readFile(fixturePath());
}

std::vector<std::string> fixtureLines()
{
    // Each line of the text file becomes one entry without its newline. A missing file gives an
    // empty list.
    std::ifstream in(std::string(KARVO_TEST_DIR) + "/fixtures/lines.txt");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<unsigned char> encodePng(const cv::Mat &image)
{
    std::vector<unsigned char> bytes;
    cv::imencode(".png", image, bytes);
    return bytes;
}

std::vector<unsigned char> oneLinePng()
{
    const cv::Mat image = cv::imread(fixturePath(), cv::IMREAD_COLOR);
    // The left half of the fixture's top 110 rows. The fixture must be at least 110 rows tall, or
    // the region is out of bounds and OpenCV throws.
    return encodePng(image(cv::Rect(0, 0, image.cols / 2, 110)));
}

std::vector<unsigned char> fixtureOnPagePng()
{
    const cv::Mat fixture = cv::imread(fixturePath(), cv::IMREAD_COLOR);
    // A white 1240 x 1754 page with the fixture at (100, 100). The fixture must fit in 1140 x
    // 1654, or the region passed to copyTo is out of bounds.
    cv::Mat page(1754, 1240, CV_8UC3, cv::Scalar(255, 255, 255));
    fixture.copyTo(page(cv::Rect(100, 100, fixture.cols, fixture.rows)));
    return encodePng(page);
}

std::vector<unsigned char> turnedFixturePng()
{
    cv::Mat image = cv::imread(fixturePath(), cv::IMREAD_COLOR);
    cv::rotate(image, image, cv::ROTATE_180);
    return encodePng(image);
}

namespace {

uint32_t crc32(const unsigned char *data, size_t n)
{
    // The bitwise CRC-32 that PNG chunk trailers carry: it starts from all ones, feeds one byte at
    // a time, and inverts the result at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(unsigned char *p, uint32_t v)
{
    // PNG stores its integers big-endian, most significant byte first.
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace

std::vector<unsigned char> hugeCanvasPng(uint32_t width, uint32_t height)
{
    // A real 8 x 8 PNG with its header rewritten: the IHDR chunk starts at byte 8, its data
    // (width, height, ...) at byte 16, its CRC over type and data at byte 29.
    std::vector<unsigned char> png = encodePng(cv::Mat(8, 8, CV_8UC3, cv::Scalar(255, 255, 255)));
    putBigEndian(&png[16], width);
    putBigEndian(&png[20], height);
    // The CRC covers the 4-byte chunk type at byte 12 plus the 13 data bytes, 17 in all.
    // Recomputing it keeps the file from failing on a bad checksum instead of on its declared
    // size.
    putBigEndian(&png[29], crc32(&png[12], 17));
    return png;
}

std::vector<BadInput> badInputs()
{
    std::vector<BadInput> inputs;
    inputs.push_back({"empty", {}});

    // The fixed seed 7 gives the same noise on every run. Each 32-bit draw keeps only its low
    // byte.
    std::mt19937 random(7);
    std::vector<unsigned char> noise(4096);
    for (unsigned char &b : noise)
        b = static_cast<unsigned char>(random());
    inputs.push_back({"random bytes", noise});

    std::vector<unsigned char> png = fixturePng();
    // Half the file keeps the signature and header but cuts the image data.
    png.resize(png.size() / 2);
    inputs.push_back({"truncated PNG", png});

    // 50000 rows by 1 column, with black rows 20000 to 24999. The transpose gives the wide 50000 x
    // 1 case from the same pixels.
    cv::Mat thin(50000, 1, CV_8UC3, cv::Scalar(255, 255, 255));
    thin(cv::Rect(0, 20000, 1, 5000)).setTo(cv::Scalar(0, 0, 0));
    inputs.push_back({"1 x 50000", encodePng(thin)});
    inputs.push_back({"50000 x 1", encodePng(thin.t())});

    cv::Mat tiny(6, 6, CV_8UC3, cv::Scalar(255, 255, 255));
    tiny(cv::Rect(1, 1, 4, 4)).setTo(cv::Scalar(0, 0, 0));
    inputs.push_back({"6 x 6", encodePng(tiny)});

    inputs.push_back({"huge canvas", hugeCanvasPng(100000, 100000)});
    // A header that declares zero width and height.
    inputs.push_back({"zero canvas", hugeCanvasPng(0, 0)});
    return inputs;
}

}  // namespace engine_test
