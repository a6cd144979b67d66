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

}  // namespace

DetectParams resolveOptions(const OcrOptions *options)
{
    DetectParams params;
    if (!options)
        return params;
    if (options->padding != 0)
        params.padding = std::clamp<int>(options->padding, 0, kMaxPadding);
    if (options->maxSideLength != 0) {
        params.maxSideLength = options->maxSideLength;
        // A size the caller chose is the size of the one detector run, as asked: the run is
        // trusted at any scale and never replaced by tiles (a caller who shrinks an A4 page to
        // 320 pixels wants a few large lines fast, not every line slowly). A negative value
        // still asks for the picture's own size, which stays in tiles beyond the default size.
        params.legibleScale = 0.0f;
        params.faintLineZoom = 0.0f;
    }
    params.boxScoreThreshold = floatOption(options->boxScoreThreshold, params.boxScoreThreshold);
    params.boxThreshold = floatOption(options->boxThreshold, params.boxThreshold);
    params.unclipRatio = floatOption(options->unclipRatio, params.unclipRatio);
    return params;
}
