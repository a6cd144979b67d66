#pragma once
#include <opencv2/core.hpp>

#include <cstddef>

// Decodes an encoded picture in any format OpenCV's image codecs read (IMREAD_COLOR: 8-bit,
// three channels, blue-green-red, EXIF orientation applied). An empty image when the bytes are
// no picture it reads, or a JPEG with more scans than its size allows (JpegScans.h); OpenCV's exception when it refuses them by assertion; a
// std::runtime_error when the codecs library cannot be loaded.
cv::Mat decodeColourImage(const void *data, size_t size);
