#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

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
    bool tooMany() const { return scans > allowed; }
};

// Counts the scans of the JPEG in data, stopping once there are more than its size allows.
// Segments are passed by their lengths; a scan's coded data ends at the first marker in it (a
// 0xFF there is followed by 0x00, a restart marker or another 0xFF). Data that stops being a
// JPEG ends the count where it does: the decoder has its own word on it.
inline JpegScanCount countJpegScans(const unsigned char *data, size_t size)
{
    JpegScanCount c;
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return c;
    c.jpeg = true;
    size_t at = 2;
    while (at + 1 < size) {
        if (data[at] != 0xFF)
            return c;
        const unsigned char code = data[at + 1];
        if (code == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        at += 2;
        if (code == 0xD9)  // end of image
            return c;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8))  // markers without a length
            continue;
        if (at + 2 > size)
            return c;
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        if (length < 2 || at + length > size)
            return c;
        // A frame header: SOF0-3, 5-7, 9-11, 13-15 (0xC4, 0xC8 and 0xCC are other segments).
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame && length >= 7) {
            c.height = data[at + 3] << 8 | data[at + 4];
            c.width = data[at + 5] << 8 | data[at + 6];
            c.allowed = jpegScanAllowance(static_cast<long long>(c.width) * c.height);
        }
        at += length;
        if (code != 0xDA)
            continue;
        if (++c.scans > c.allowed)
            return c;
        for (;;) {
            const void *found = std::memchr(data + at, 0xFF, size - at);
            if (!found)
                return c;
            at = size_t(static_cast<const unsigned char *>(found) - data);
            if (at + 1 >= size)
                return c;
            const unsigned char next = data[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                at += 2;
            else if (next == 0xFF)
                ++at;
            else
                break;
        }
    }
    return c;
}

// "JPEG with too many scans (more than 40 for its size)"
inline std::string jpegScanRefusalText(const JpegScanCount &count)
{
    return "JPEG with too many scans (more than " + std::to_string(count.allowed) + " for its size)";
}
