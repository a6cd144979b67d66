#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// How many scans a JPEG asks its decoder to go through. A progressive JPEG is decoded scan by
// scan, each scan over the whole picture, and nothing in the format limits their number: one
// scan of an 8000 x 8000 picture written 20,000 times over is 2 MB that hold a decoder for
// minutes to hours, however the decoder is called. Real pictures have 1 (baseline) to a few
// dozen scans (10 for the usual progressive colour script, 24 for CMYK). So a picture may have
// as many scans as keep the decoder's work (scans times pixels) within that of 32 scans of an
// 80-million-pixel picture, never fewer than 32 and never more than 1000 (for the smallest
// pictures, where each scan's own cost is what adds up).
//
// Kept free of any library so that every decoder of the program counts the same way: the
// engine's, which decodes the bytes handed to its exported functions, and the one the rest of
// the program reads pictures with (documents/ImageInput.h).

constexpr int kMinJpegScanAllowance = 32;
constexpr int kMaxJpegScans = 1000;
constexpr long long kJpegScanPixels = 32LL * 80000000LL;

// The scans a JPEG of this many pixels may have.
inline int jpegScanAllowance(long long pixels)
{
    if (pixels <= 0)
        return kMaxJpegScans;
    return int(std::clamp(kJpegScanPixels / pixels, static_cast<long long>(kMinJpegScanAllowance),
                          static_cast<long long>(kMaxJpegScans)));
}

struct JpegScanCount {
    bool jpeg = false;  // the data starts as a JPEG does
    int width = 0;      // from the frame header before the first scan (0 when there is none)
    int height = 0;
    int scans = 0;  // counted up to one past the allowance
    int allowed = kMaxJpegScans;
    // The data holds what a decoder stops at as an error (an unknown marker, a second frame
    // header, a table or scan header whose length does not fit it): the count cannot say how
    // the decoder would go on, so the picture is not for decoding.
    bool unreadable = false;
    bool arithmetic = false;  // the frame is arithmetic coded
    // The data ends within a scan's coded data, no marker after it. A Huffman decoder tells
    // whether it still wanted bits there; an arithmetic decoder takes zeros for what is missing
    // without a word, as it does for the zeros an encoder leaves out at a scan's end, so for it
    // the end of the data within a scan is a cut picture.
    bool endsInScan = false;
    bool tooMany() const { return scans > allowed; }
    bool cutArithmetic() const { return arithmetic && endsInScan; }
    bool refused() const { return tooMany() || unreadable; }
};

// The bytes the count goes through: a run of them in memory, or pieces read as it goes (a
// file is read, never mapped: a mapping of a file someone shortens meanwhile faults where it
// no longer reaches).
class JpegBytes {
public:
    JpegBytes(const unsigned char *data, size_t size) : next_(data), end_(data ? data + size : data) {}
    // read(buffer, capacity) gives the next bytes and says how many; 0 at the end.
    explicit JpegBytes(std::function<size_t(unsigned char *, size_t)> read)
        : read_(std::move(read)), piece_(size_t(64) << 10)
    {}

    // The next byte, or -1 at the end.
    int get()
    {
        if (next_ == end_ && !refill())
            return -1;
        return *next_++;
    }
    // Passes over n bytes; false when the data ends first.
    bool skip(size_t n)
    {
        for (;;) {
            const size_t here = size_t(end_ - next_);
            if (n <= here) {
                next_ += n;
                return true;
            }
            n -= here;
            next_ = end_;
            if (!refill())
                return false;
        }
    }
    // Moves to the next 0xFF, which get() then gives; false when the data ends first.
    bool toMarkerByte()
    {
        for (;;) {
            if (const void *found = std::memchr(next_, 0xFF, size_t(end_ - next_))) {
                next_ = static_cast<const unsigned char *>(found);
                return true;
            }
            next_ = end_;
            if (!refill())
                return false;
        }
    }

    // Bytes read from the source and not yet given.
    size_t buffered() const { return size_t(end_ - next_); }

private:
    bool refill()
    {
        if (!read_)
            return false;
        const size_t n = read_(piece_.data(), piece_.size());
        if (n == 0 || n > piece_.size())
            return false;
        next_ = piece_.data();
        end_ = next_ + n;
        return true;
    }

    const unsigned char *next_ = nullptr;
    const unsigned char *end_ = nullptr;
    std::function<size_t(unsigned char *, size_t)> read_;
    std::vector<unsigned char> piece_;
};

namespace jpegscans {

// The next marker's code as libjpeg finds it, between segments and at the end of a scan's
// coded data alike: bytes up to a 0xFF are passed over, fill bytes 0xFF skipped, and a 0xFF
// followed by 0x00 (a stuffed byte) is more data to pass over. -1 at the end of the data.
inline int nextMarker(JpegBytes &in)
{
    for (;;) {
        if (!in.toMarkerByte())
            return -1;
        in.get();
        int code = in.get();
        while (code == 0xFF)
            code = in.get();
        if (code != 0x00)
            return code;
    }
}

inline int twoBytes(JpegBytes &in)
{
    const int high = in.get();
    const int low = in.get();
    return high < 0 || low < 0 ? -1 : high << 8 | low;
}

}  // namespace jpegscans

// Counts the scans of a JPEG, stopping once there are more than its size allows, reading its
// markers as libjpeg does: what a decoder passes over is passed over (stray bytes, fill bytes,
// segments whose length field is below 2, which skip nothing), what it stops at with an error
// marks the data unreadable. Data that ends early ends the count where it does: the decoder
// tells a cut picture.
inline JpegScanCount countJpegScans(JpegBytes &in)
{
    using namespace jpegscans;
    JpegScanCount c;
    if (in.get() != 0xFF || in.get() != 0xD8)
        return c;
    c.jpeg = true;
    bool frame = false;
    bool inScan = false;
    for (;;) {
        const int code = nextMarker(in);
        if (code < 0 || code == 0xD9) {  // the end of the data or of the image
            c.endsInScan = code < 0 && inScan;
            return c;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))  // markers without a length
            continue;
        inScan = false;
        const int length = twoBytes(in);
        if (length < 0)
            return c;
        const bool app = code >= 0xE0 && code <= 0xEF;
        if (app || code == 0xFE || code == 0xDC) {  // application data, comments, line counts
            if (length > 2 && !in.skip(size_t(length - 2)))
                return c;
            continue;
        }
        if (code == 0xC4 || code == 0xDB || code == 0xCC || code == 0xDD) {  // tables, restart interval
            if (length < 2 || (code == 0xDD && length != 4)) {
                c.unreadable = true;
                return c;
            }
            if (!in.skip(size_t(length - 2)))
                return c;
            continue;
        }
        // The frame headers libjpeg decodes: baseline, extended, progressive; Huffman or
        // arithmetic coded.
        if (code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA) {
            const int precision = in.get();
            const int height = twoBytes(in);
            const int width = twoBytes(in);
            const int components = in.get();
            if (components < 0)
                return c;
            if (frame || length != 8 + 3 * components) {
                c.unreadable = true;
                return c;
            }
            (void)precision;
            frame = true;
            c.arithmetic = code == 0xC9 || code == 0xCA;
            c.height = height;
            c.width = width;
            c.allowed = jpegScanAllowance(static_cast<long long>(width) * height);
            if (!in.skip(size_t(3 * components)))
                return c;
            continue;
        }
        if (code == 0xDA) {
            const int components = in.get();
            if (components < 0)
                return c;
            if (!frame || components < 1 || components > 4 || length != 6 + 2 * components) {
                c.unreadable = true;
                return c;
            }
            if (++c.scans > c.allowed)
                return c;
            if (!in.skip(size_t(length - 3)))
                return c;
            inScan = true;
            continue;  // the coded data is passed over on the way to the next marker
        }
        // A second start of image, the frame headers of the codings libjpeg lacks, reserved codes.
        c.unreadable = true;
        return c;
    }
}

inline JpegScanCount countJpegScans(const unsigned char *data, size_t size)
{
    JpegBytes in(data, size);
    return countJpegScans(in);
}

// "JPEG with too many scans (more than 40 for its size)"
inline std::string jpegScanRefusalText(const JpegScanCount &count)
{
    return "JPEG with too many scans (more than " + std::to_string(count.allowed) + " for its size)";
}

// "the JPEG data holds a segment a decoder stops at"
inline std::string jpegUnreadableText()
{
    return "the JPEG data holds a segment a decoder stops at";
}

// "the JPEG data ends before the picture does"
inline std::string jpegCutText()
{
    return "the JPEG data ends before the picture does";
}
