#pragma once
#include <cstddef>

// A decoded picture as the engine reads it, in place and without a copy: height rows of
// width 32-bit pixels whose bytes are blue, green, red and one that is ignored, the rows
// bytesPerLine apart. This is QImage::Format_RGB32 on a little-endian machine. The pixels
// belong to the caller and must stay alive and unchanged while the engine reads them.
struct PixelView {
    const unsigned char *bgrx = nullptr;
    int width = 0;
    int height = 0;
    size_t bytesPerLine = 0;

    // Whether the engine can read it: pixels present, a positive size, rows long enough.
    bool valid() const { return bgrx && width > 0 && height > 0 && bytesPerLine >= static_cast<size_t>(width) * 4; }
};
