#include "DetectParams.h"

#include <algorithm>
#include <cmath>

namespace {

// Padding is bounded because it is added to the image on every side and to the detector
// target: an absurd value would only allocate a huge white canvas.
constexpr int kMaxPadding = 1000;

float floatOption(float value, float fallback)
{
    if (!std::isfinite(value) || value <= 0.0f)
        return fallback;
    return value;
}

} // namespace

DetectParams resolveOptions(const OcrOptions *options)
{
    DetectParams params;
    if (!options)
        return params;
    if (options->padding != 0)
        params.padding = std::clamp<int>(options->padding, 0, kMaxPadding);
    if (options->maxSideLength != 0)
        params.maxSideLength = options->maxSideLength;
    params.boxScoreThreshold = floatOption(options->boxScoreThreshold, params.boxScoreThreshold);
    params.boxThreshold = floatOption(options->boxThreshold, params.boxThreshold);
    params.unclipRatio = floatOption(options->unclipRatio, params.unclipRatio);
    return params;
}
