#include "FaintLines.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

cv::Point centre(const std::vector<cv::Point> &points)
{
    cv::Point sum(0, 0);
    for (const cv::Point &p : points)
        sum += p;
    return sum / static_cast<int>(std::max<size_t>(1, points.size()));
}

bool insideAny(cv::Point p, const std::vector<TextBox> &boxes)
{
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const TextBox &b) { return cv::pointPolygonTest(b.points, p, false) >= 0; });
}

int multipleOf32(double side)
{
    return std::max(32, static_cast<int>(std::ceil(side / 32.0)) * 32);
}

} // namespace

std::vector<TextBox> detectFaintLines(const DbNet &net, const PaddedPicture &padded,
                                      const std::vector<cv::Rect> &faintLines, float runScale,
                                      const std::vector<TextBox> &kept, const DetectParams &params)
{
    std::vector<TextBox> found;
    if (params.faintLineZoom <= 0.0f || runScale <= 0.0f)
        return found;
    const float zoom = runScale * params.faintLineZoom;
    const cv::Rect picture(cv::Point(0, 0), padded.size());
    const int64_t largestRun = static_cast<int64_t>(params.tileSide) * params.tileSide;
    const float secondLookThreshold = params.boxScoreThreshold - kFaintLineScoreAllowance;
    const size_t count = std::min(faintLines.size(), kMaxFaintLines);
    for (size_t i = 0; i < count; ++i) {
        const cv::Rect &line = faintLines[i];
        if (line.empty())
            continue;
        // The line with kFaintLineContext times its height of page around it and a little
        // beyond its ends, at the larger scale; the window is made as large as the detector's
        // input in whole cells of 32 so that the scale is the same across and down.
        const int inputW = multipleOf32((line.width + 32.0) * zoom);
        const int inputH = multipleOf32(kFaintLineContext * line.height * zoom);
        const cv::Size size(static_cast<int>(inputW / zoom), static_cast<int>(inputH / zoom));
        const cv::Point middle(line.x + line.width / 2, line.y + line.height / 2);
        const cv::Rect window = cv::Rect(middle - cv::Point(size.width / 2, size.height / 2), size) & picture;
        if (window.empty())
            continue;
        ScaleParam scale;
        scale.srcW = window.width;
        scale.srcH = window.height;
        scale.dstW = multipleOf32(window.width * zoom - 16.0);
        scale.dstH = multipleOf32(window.height * zoom - 16.0);
        if (static_cast<int64_t>(scale.dstW) * scale.dstH > largestRun)
            continue;
        scale.ratioW = static_cast<float>(scale.dstW) / static_cast<float>(scale.srcW);
        scale.ratioH = static_cast<float>(scale.dstH) / static_cast<float>(scale.srcH);
        std::vector<TextBox> boxes = net.getTextBoxes(padded.region(window), scale, secondLookThreshold,
                                                      params.boxThreshold, params.unclipRatio, params.cropUnclipRatio);
        for (TextBox &box : boxes) {
            for (cv::Point &p : box.points)
                p += window.tl();
            for (cv::Point &p : box.cropPoints)
                p += window.tl();
            const cv::Point c = centre(box.points);
            if (!line.contains(c) || insideAny(c, kept) || insideAny(c, found))
                continue;
            found.push_back(std::move(box));
        }
    }
    return found;
}
