#include "MarkedLine.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int median(std::vector<int> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

std::vector<cv::Point> lineWithoutEndMarks(const std::vector<cv::Point> &contour)
{
    const cv::Rect bounds = cv::boundingRect(contour);
    if (bounds.width <= bounds.height)
        return {};
    cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8UC1);
    const std::vector<std::vector<cv::Point>> region{contour};
    cv::drawContours(mask, region, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX, -bounds.tl());

    // Where each column of the region begins and ends.
    const int width = bounds.width;
    std::vector<int> tops(static_cast<size_t>(width), 0), bottoms(static_cast<size_t>(width), -1);
    for (int y = 0; y < mask.rows; ++y) {
        const unsigned char *row = mask.ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x) {
            if (!row[x])
                continue;
            if (bottoms[static_cast<size_t>(x)] < 0)
                tops[static_cast<size_t>(x)] = y;
            bottoms[static_cast<size_t>(x)] = y;
        }
    }
    std::vector<int> heights(static_cast<size_t>(width));
    for (size_t x = 0; x < heights.size(); ++x)
        heights[x] = bottoms[x] - tops[x] + 1;
    const int line = median(heights);
    if (line < 2)
        return {};
    const int reach = kLineMarkReach * line;
    if (width < reach + 3 * line)
        return {};
    // A mark makes the region's box much taller than its line; a line that only wavers, or
    // has a letter reaching out of it, does not.
    const cv::Size2f box = cv::minAreaRect(contour).size;
    if (std::min(box.width, box.height) < kMarkedLineHeight * static_cast<float>(line))
        return {};

    // The band the line runs in, from its middle half: straight, skew and all, and away from
    // the ends, where a mark and the detector's spill around it lie. On a short line a word
    // set lower than the next one tilts the halves more than a page is ever skewed.
    const auto bandAt = [&](const std::vector<int> &edges) {
        const int quarter = width / 4;
        const int half = width / 2;
        const int threeQuarters = 3 * width / 4;
        const int a = median(std::vector<int>(edges.begin() + quarter, edges.begin() + half));
        const int b = median(std::vector<int>(edges.begin() + half, edges.begin() + threeQuarters));
        const double slope = std::clamp(static_cast<double>(b - a) / std::max(1, (threeQuarters - quarter) / 2),
                                        -kMostLineSlope, kMostLineSlope);
        const double at = (quarter + half) / 2.0;
        return [=](int x) { return a + slope * (x - at); };
    };
    const auto topAt = bandAt(tops);
    const auto bottomAt = bandAt(bottoms);

    // A column near an end belongs to a mark when it reaches well past the band.
    const double markSlack = std::max(1.0, line * kMarkSlack / 100.0);
    const auto offTheLine = [&](int x) {
        return tops[static_cast<size_t>(x)] < topAt(x) - markSlack ||
               bottoms[static_cast<size_t>(x)] > bottomAt(x) + markSlack;
    };
    // A mark is half a line height wide at least: a letter reaching out of the band here and
    // there (a "g" at the end of a faint line) is no mark.
    const int markWidth = std::max(2, line / 2);
    int first = 0;  // the first column of the line itself
    int off = 0;
    for (int x = 0; x < reach; ++x)
        if (offTheLine(x)) {
            first = x + 1;
            ++off;
        }
    if (off < markWidth)
        first = 0;
    int end = width;  // one past its last column
    off = 0;
    for (int x = width - 1; x >= width - reach; --x)
        if (offTheLine(x)) {
            end = x;
            ++off;
        }
    if (off < markWidth)
        end = width;
    if ((first == 0 && end == width) || end - first < 3 * line)
        return {};

    // Beside the mark the detector also spills over the line's first or last words: each
    // column is kept to the band.
    mask.colRange(0, first).setTo(0);
    mask.colRange(end, width).setTo(0);
    const int bandSlack = std::max(1, line * kBandSlack / 100);
    for (int x = first; x < end; ++x) {
        const int top = static_cast<int>(std::floor(topAt(x))) - bandSlack;
        const int bottom = static_cast<int>(std::ceil(bottomAt(x))) + bandSlack;
        if (top > 0)
            mask.col(x).rowRange(0, std::min(top, mask.rows)).setTo(0);
        if (bottom + 1 < mask.rows)
            mask.col(x).rowRange(std::max(0, bottom + 1), mask.rows).setTo(0);
    }
    std::vector<std::vector<cv::Point>> parts;
    cv::findContours(mask, parts, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, bounds.tl());
    const auto largest = std::max_element(parts.begin(), parts.end(), [](const auto &a, const auto &b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    if (largest == parts.end())
        return {};
    return *largest;
}
