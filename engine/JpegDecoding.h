#pragma once
#include <opencv2/core.hpp>

#include <cstddef>

// The seconds a JPEG handed to the library's functions (OcrDetectMem and the others) may take
// to decode: those of the program's own picture reading (documents/ImageInput.h).
constexpr int kJpegDecodeSeconds = 30;

// Decodes a JPEG held in memory into 8-bit blue-green-red pixels as OpenCV's imdecode with
// IMREAD_COLOR gives them (libjpeg's output, CMYK turned into BGR as OpenCV turns it, the EXIF
// orientation applied), within seconds: libjpeg reports its progress every row of blocks of
// every scan, and once the time is up the decoding ends. Empty when the data is no JPEG libjpeg
// decodes, when it ends before the picture does, or when the time ran out.
cv::Mat decodeJpegWithin(const unsigned char *data, size_t size, int seconds = kJpegDecodeSeconds);

// The orientation an EXIF block in the JPEG's first application segments gives (1 to 8), or 1.
int jpegExifOrientation(const unsigned char *data, size_t size);
