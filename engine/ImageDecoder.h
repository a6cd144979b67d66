#pragma once
#include <opencv2/core.hpp>

#include <cstddef>

// Decodes an encoded picture in any format OpenCV's image codecs read (IMREAD_COLOR: 8-bit,
// three channels, blue-green-red, EXIF orientation applied); a JPEG by the engine itself, the
// same way, within kJpegDecodeSeconds (JpegDecoding.h). An empty image when the bytes are no
// picture it reads, a JPEG with more scans than its size allows or one whose segments its
// decoder stops at (JpegScans.h), a cut JPEG, or one whose decoding ran out of time; OpenCV's
// exception when it refuses them by assertion; a std::runtime_error when the codecs library
// cannot be loaded.
cv::Mat decodeColourImage(const void *data, size_t size);
