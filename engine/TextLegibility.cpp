#include "TextLegibility.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr size_t kFewFaintRegions = 4;

// The rows of ink through the middle of a line: the band around the box, split into ink and
// background by Otsu's threshold (ink being the smaller share), and the run of rows holding
// ink from the middle row outwards, a one-row gap allowed (the gap between an accent and its
// letter). 0 when the band holds no ink at its middle.
float inkHeight(const cv::Mat &band)
{
    cv::Mat grey;
    cv::cvtColor(band, grey, cv::COLOR_BGR2GRAY);
    cv::Mat ink;
    cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (static_cast<size_t>(cv::countNonZero(ink)) * 2 > ink.total())
        cv::bitwise_not(ink, ink);
    std::vector<int> rowInk(static_cast<size_t>(ink.rows));
    for (int y = 0; y < ink.rows; ++y)
        rowInk[static_cast<size_t>(y)] = cv::countNonZero(ink.row(y));
    const int least = std::max(1, ink.cols / 100);
    auto inked = [&](int y) { return y >= 0 && y < ink.rows && rowInk[static_cast<size_t>(y)] >= least; };
    int middle = ink.rows / 2;
    if (!inked(middle))
        return 0.0f;
    int top = middle, bottom = middle;
    while (inked(top - 1) || inked(top - 2))
        top -= inked(top - 1) ? 1 : 2;
    while (inked(bottom + 1) || inked(bottom + 2))
        bottom += inked(bottom + 1) ? 1 : 2;
    return static_cast<float>(bottom - top + 1);
}

}  // namespace

float medianTextHeight(const PaddedPicture &padded, const std::vector<TextBox> &boxes)
{
    std::vector<float> heights;
    heights.reserve(boxes.size());
    const cv::Rect picture(cv::Point(0, 0), padded.size());
    for (const TextBox &box : boxes) {
        const cv::Rect bounds = cv::boundingRect(box.points);
        // Lines only: a box about as tall as wide says little about the height of text.
        if (bounds.width < 2 * bounds.height || bounds.height <= 0)
            continue;
        const int middle = bounds.y + bounds.height / 2;
        // The box of a small line is imprecise by a pixel of the detector's map, several of
        // the picture's: the band reaches a box height beyond it on either side.
        const cv::Rect band =
            cv::Rect(bounds.x, middle - 3 * bounds.height / 2, bounds.width, 3 * bounds.height) & picture;
        if (band.empty())
            continue;
        const float h = inkHeight(padded.region(band));
        if (h > 0)
            heights.push_back(h);
    }
    if (heights.empty())
        return 0.0f;
    const auto mid = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), mid, heights.end());
    return *mid;
}

bool legibleInOneRun(const PaddedPicture &padded, const std::vector<TextBox> &boxes, size_t lowScoreRegions,
                     float scale, const DetectParams &params)
{
    if (boxes.empty())
        return false;
    // A page that one run reads well leaves a few faint regions (at most 6 beside 33 to 81
    // lines on 14 manual pages at 300 dpi); where text is too small, most regions are faint
    // (98 beside 25 lines on a 1080 x 6000 screenshot, 124 beside 1 on a 4K screen of 11-point
    // text).
    if (lowScoreRegions > std::max<size_t>(kFewFaintRegions, boxes.size() / 4))
        return false;
    return medianTextHeight(padded, boxes) * scale >= params.legibleTextHeight;
}
