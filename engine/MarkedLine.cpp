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

} // namespace

std::vector<cv::Point> lineWithoutEndMarks(const std::vector<cv::Point> &contour)
{
    const cv::Rect bounds = cv::boundingRect(contour);
    if (bounds.width <= bounds.height)
        return {};
    cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8UC1);
    const std::vector<std::vector<cv::Point>> region{contour};
    cv::drawContours(mask, region, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX,
                     -bounds.tl());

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

    // A column belongs to a mark when it reaches past the line's band, as the columns just
    // beyond the reach show it (a skewed line drifts along its length, not over a few heights).
    const auto offTheLine = [&](int x, int from, int to) {
        std::vector<int> top, bottom;
        for (int i = from; i < to; ++i) {
            top.push_back(tops[static_cast<size_t>(i)]);
            bottom.push_back(bottoms[static_cast<size_t>(i)]);
        }
        const int slack = std::max(1, line * kMarkSlack / 100);
        return tops[static_cast<size_t>(x)] < median(top) - slack ||
               bottoms[static_cast<size_t>(x)] > median(bottom) + slack;
    };
    const int leftBandEnd = std::min(width, 2 * reach);
    const int rightBandStart = std::max(0, width - 2 * reach);
    int first = 0; // the first column of the line itself
    for (int x = 0; x < reach; ++x)
        if (offTheLine(x, reach, leftBandEnd))
            first = x + 1;
    int end = width; // one past its last column
    for (int x = width - 1; x >= width - reach; --x)
        if (offTheLine(x, rightBandStart, width - reach))
            end = x;
    if ((first == 0 && end == width) || end - first < 3 * line)
        return {};

    mask.colRange(0, first).setTo(0);
    mask.colRange(end, width).setTo(0);

    // Beside the mark the detector also spills over the line's first or last words: keep each
    // column to the band the line's middle half runs in (a straight band, skew and all).
    const auto bandAt = [&](const std::vector<int> &edges) {
        const int quarter = first + (end - first) / 4;
        const int half = first + (end - first) / 2;
        const int threeQuarters = first + 3 * (end - first) / 4;
        const int a = median(std::vector<int>(edges.begin() + quarter, edges.begin() + half));
        const int b = median(std::vector<int>(edges.begin() + half, edges.begin() + threeQuarters));
        const double slope = static_cast<double>(b - a) / std::max(1, (threeQuarters - quarter) / 2);
        const double at = (quarter + half) / 2.0;
        return [=](int x) { return a + slope * (x - at); };
    };
    const auto topAt = bandAt(tops);
    const auto bottomAt = bandAt(bottoms);
    const int slack = std::max(1, line * kBandSlack / 100);
    for (int x = first; x < end; ++x) {
        const int top = std::max(0, static_cast<int>(std::floor(topAt(x))) - slack);
        const int bottom = std::min(mask.rows - 1, static_cast<int>(std::ceil(bottomAt(x))) + slack);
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
