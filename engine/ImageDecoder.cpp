#include "ImageDecoder.h"

#include "JpegDecoding.h"
#include "JpegScans.h"

#include <opencv2/imgcodecs.hpp>

#include <dlfcn.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

using Imdecode = cv::Mat (*)(const cv::_InputArray &, int);

// Debian's OpenCV image codecs library brings some hundred further libraries with it (GDAL,
// GDCM, OpenEXR and their own), about 40 MB resident as soon as they are loaded. The program
// hands the engine decoded pixels and decodes nothing with OpenCV itself; only the exported
// functions that take image files or encoded bytes do. So the library is loaded when the
// first such picture comes, not with the engine.
Imdecode imdecode()
{
    static const Imdecode function = [] {
        void *library = dlopen(KARVO_IMGCODECS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(std::string("cannot load the image decoder: ") + dlerror());
        // cv::imdecode(cv::InputArray, int), by its C++ name.
        void *symbol = dlsym(library, "_ZN2cv8imdecodeERKNS_11_InputArrayEi");
        if (!symbol)
            throw std::runtime_error(std::string("the image decoder has no cv::imdecode: ") + dlerror());
        return reinterpret_cast<Imdecode>(symbol);
    }();
    return function;
}

}  // namespace

cv::Mat decodeColourImage(const void *data, size_t size)
{
    if (!data || size == 0 || size > static_cast<size_t>(INT_MAX))
        return cv::Mat();
    // OpenCV's decoder cannot be stopped once it runs: a JPEG whose scans would hold it for
    // minutes is refused before it starts, as the rest of the program refuses it.
    const auto *bytes = static_cast<const unsigned char *>(data);
    const JpegScanCount scans = countJpegScans(bytes, size);
    if (scans.refused() || scans.cutArithmetic())
        return cv::Mat();
    // Nor can it be ended after a time: a JPEG is decoded here, within the seconds the rest of
    // the program gives a picture.
    if (scans.jpeg)
        return decodeJpegWithin(bytes, size);
    // imdecode only reads its input; the header does not copy.
    const cv::Mat buffer(1, static_cast<int>(size), CV_8UC1, const_cast<void *>(data));
    return imdecode()(buffer, cv::IMREAD_COLOR);
}
