#include "WordGaps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>

namespace {

// The least difference between ink and background, in grey levels, for a line whose gaps are
// measured: fainter lines are left to the recogniser.
constexpr int kLeastContrast = 48;
// The share of its fullest row's ink that a row needs to be part of the band.
constexpr double kBandRowShare = 0.1;
// The share of the pixels taken as the line's strongest ink.
constexpr double kStrongInkShare = 0.02;
// The rows at the foot of a run of ink where its stems stand.
constexpr int kFootRows = 2;

// The grey level below which (from the dark end) or above which (from the light end) share of
// the pixels lie.
int levelAt(const std::array<int, 256> &histogram, int pixels, double share, bool fromDark)
{
    const int wanted = std::max(1, static_cast<int>(pixels * share));
    int seen = 0;
    for (int i = 0; i < 256; ++i) {
        const int level = fromDark ? i : 255 - i;
        seen += histogram[static_cast<size_t>(level)];
        if (seen >= wanted)
            return level;
    }
    return fromDark ? 255 : 0;
}

}  // namespace

LineInk::LineInk(const cv::Mat &line)
{
    if (line.empty())
        return;
    cv::Mat grey;
    if (line.channels() == 3)
        cv::cvtColor(line, grey, cv::COLOR_BGR2GRAY);
    else if (line.channels() == 4)
        cv::cvtColor(line, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = line;
    if (grey.depth() != CV_8U)
        return;
    std::array<int, 256> histogram{};
    for (int y = 0; y < grey.rows; ++y) {
        const uchar *row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            ++histogram[row[x]];
    }
    const int pixels = grey.rows * grey.cols;
    const int background = levelAt(histogram, pixels, 0.5, true);
    const int dark = levelAt(histogram, pixels, kStrongInkShare, true);
    const int light = levelAt(histogram, pixels, kStrongInkShare, false);
    const bool darkInk = background - dark >= light - background;
    const int contrast = darkInk ? background - dark : light - background;
    blank_.assign(static_cast<size_t>(grey.cols), true);
    if (contrast < kLeastContrast)
        return;
    const int reach = contrast / 3;
    const auto isInk = [&](uchar value) { return (darkInk ? background - value : value - background) >= reach; };
    std::vector<int> rowInk(static_cast<size_t>(grey.rows), 0);
    for (int y = 0; y < grey.rows; ++y) {
        const uchar *row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            rowInk[static_cast<size_t>(y)] += isInk(row[x]);
    }
    const int fullest = *std::max_element(rowInk.begin(), rowInk.end());
    if (fullest == 0)
        return;
    // The tallest run of rows with a tenth of the fullest row's ink: the letters, not a rule
    // drawn under them, whose one row may hold the most ink.
    const int least = std::max(1, static_cast<int>(fullest * kBandRowShare));
    int top = 0;
    for (int y = 0, runTop = 0; y < grey.rows; ++y) {
        if (rowInk[static_cast<size_t>(y)] < least) {
            runTop = y + 1;
            continue;
        }
        if (y - runTop + 1 > bandHeight_) {
            bandHeight_ = y - runTop + 1;
            top = runTop;
        }
    }
    int bottom = top + bandHeight_ - 1;
    const int foot = bottom;  // the baseline
    below_.assign(static_cast<size_t>(grey.cols), 0);
    for (int x = 0; x < grey.cols; ++x)
        for (int y = bottom + 1; y < grey.rows && isInk(grey.ptr<uchar>(y)[x]); ++y)
            ++below_[static_cast<size_t>(x)];
    // Gaps are judged over the band and the rows of ink just above and below it, so that the
    // bar of a T or the tail of a y bridges the room under or over it.
    const int reachOut = bandHeight_ / 2;
    const int limitTop = std::max(0, top - reachOut);
    const int limitBottom = std::min(grey.rows - 1, bottom + reachOut);
    while (top > limitTop && rowInk[static_cast<size_t>(top - 1)] > 0)
        --top;
    while (bottom < limitBottom && rowInk[static_cast<size_t>(bottom + 1)] > 0)
        ++bottom;
    height_.assign(static_cast<size_t>(grey.cols), -1);
    lowest_.assign(static_cast<size_t>(grey.cols), -1);
    for (int y = top; y <= bottom; ++y) {
        const uchar *row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (isInk(row[x])) {
                blank_[static_cast<size_t>(x)] = false;
                height_[static_cast<size_t>(x)] = std::max(height_[static_cast<size_t>(x)], foot - y);
                lowest_[static_cast<size_t>(x)] = y;
            }
    }
}

namespace {

// The widest run of false values between two true ones in blank[first, last].
int widestBounded(const std::vector<bool> &blank, int first, int last)
{
    int widest = 0;
    int run = 0;
    bool inkBefore = false;
    for (int x = first; x <= last; ++x) {
        if (!blank[static_cast<size_t>(x)]) {
            if (inkBefore)
                widest = std::max(widest, run);
            inkBefore = true;
            run = 0;
        } else if (inkBefore) {
            ++run;
        }
    }
    return widest;
}

}  // namespace

int LineInk::gapAround(double from, double to) const
{
    int first = std::max(0, static_cast<int>(from));
    int last = std::min(width() - 1, static_cast<int>(to));
    if (first > last)
        return 0;
    while (first > 0 && blank_[static_cast<size_t>(first)])
        --first;
    while (last < width() - 1 && blank_[static_cast<size_t>(last)])
        ++last;
    return widestBounded(blank_, first, last);
}

int LineInk::widestGap(double from, double to) const
{
    const int first = std::max(0, static_cast<int>(from));
    const int last = std::min(width() - 1, static_cast<int>(to));
    return widestBounded(blank_, first, last);
}

LineInk::Beside LineInk::roomBeside(double column) const
{
    Beside beside;
    const int n = width();
    if (n == 0)
        return beside;
    const int at = std::clamp(static_cast<int>(column), 0, n - 1);
    // The nearest column of ink, to the left on a tie.
    int ink = -1;
    for (int d = 0; d < n && ink < 0; ++d) {
        if (at - d >= 0 && !blank_[static_cast<size_t>(at - d)])
            ink = at - d;
        else if (at + d < n && !blank_[static_cast<size_t>(at + d)])
            ink = at + d;
    }
    if (ink < 0)
        return beside;
    int first = ink;
    while (first > 0 && !blank_[static_cast<size_t>(first - 1)])
        --first;
    int last = ink;
    while (last < n - 1 && !blank_[static_cast<size_t>(last + 1)])
        ++last;
    beside.ink = last - first + 1;
    beside.first = first;
    if (!height_.empty())
        beside.height = *std::max_element(height_.begin() + first, height_.begin() + last + 1);
    if (!below_.empty()) {
        beside.below = *std::max_element(below_.begin() + first, below_.begin() + last + 1);
        beside.under = static_cast<int>(
            std::count_if(below_.begin() + first, below_.begin() + last + 1, [](int rows) { return rows > 0; }));
    }
    if (!lowest_.empty()) {
        const int deepest = *std::max_element(lowest_.begin() + first, lowest_.begin() + last + 1);
        const auto stands = [&](int x) { return lowest_[static_cast<size_t>(x)] > deepest - kFootRows; };
        for (int x = first; x <= last; ++x)
            beside.stems += stands(x) && (x == first || !stands(x - 1));
    }
    // Each side's run without ink, where ink closes it.
    int left = first - 1;
    while (left >= 0 && blank_[static_cast<size_t>(left)])
        --left;
    if (left >= 0)
        beside.left = first - 1 - left;
    int right = last + 1;
    while (right < n && blank_[static_cast<size_t>(right)])
        ++right;
    if (right < n)
        beside.right = right - last - 1;
    return beside;
}
