/*
 * Tells whether a scored detector box has the shape of a long, thin faint line, and maps a box
 * from detector-map coordinates back to a rectangle of the source image using the ScaleParam
 * ratios.
 */
#include "FaintLineShape.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

bool looksLikeFaintLine(const std::array<cv::Point2f, 4> &corners, float score)
{
    // Written as a negation so that a NaN score is rejected as well.
    if (!(score >= kFaintLineFloor))
        return false;
    const float width = static_cast<float>(cv::norm(corners[1] - corners[0]));
    const float height = static_cast<float>(cv::norm(corners[3] - corners[0]));
    // The longer edge must reach kFaintLineAspect times the shorter one. The shorter edge is
    // floored at 1, so a flat box is compared against 1.
    return std::max(width, height) >= kFaintLineAspect * std::max(1.0f, std::min(width, height));
}

cv::Rect sourceBounds(const std::array<cv::Point2f, 4> &corners, const ScaleParam &scale)
{
    const cv::Rect inMap = cv::boundingRect(std::vector<cv::Point2f>(corners.begin(), corners.end()));
    // Dividing by the ratios undoes the scaling. Flooring the start and ceiling the end grow the
    // rectangle outward, and the result is clipped to the source size.
    const int x0 = static_cast<int>(std::floor(static_cast<float>(inMap.x) / scale.ratioW));
    const int y0 = static_cast<int>(std::floor(static_cast<float>(inMap.y) / scale.ratioH));
    const int x1 = static_cast<int>(std::ceil(static_cast<float>(inMap.br().x) / scale.ratioW));
    const int y1 = static_cast<int>(std::ceil(static_cast<float>(inMap.br().y) / scale.ratioH));
    return cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1)) & cv::Rect(0, 0, scale.srcW, scale.srcH);
}
