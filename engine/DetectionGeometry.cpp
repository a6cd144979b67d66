/*
 * Holds the geometry steps around the text detector. makeScaleParam chooses a detector input size
 * whose sides are multiples of 32. The box helpers put a rotated rectangle's corners in a fixed
 * order, score a box or outline by the mean probability inside it, and grow a box outward with a
 * polygon offset. cropTextRegion then cuts a box out of the image as an upright line image through
 * a perspective warp, and rotate180 turns a line that reads upside down.
 */
#include "DetectionGeometry.h"

#include <opencv2/imgproc.hpp>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int roundDown32(int side)
{
    // A side of 0 (an extremely thin image) cannot be resized to, so 32 is the floor.
    if (side >= 32 && side % 32 == 0)
        return side;
    // Rounds down to a multiple of 32 with a floor of 32: for example, 70 becomes 64 and 20
    // becomes 32.
    return std::max(32, side / 32 * 32);
}

}  // namespace

ScaleParam makeScaleParam(cv::Size image, int targetSize)
{
    ScaleParam s;
    s.srcW = image.width;
    s.srcH = image.height;
    // Only the longer side is scaled to targetSize. For a 100 x 30 image and a target of 1024, the
    // ratio is 10.24, which gives 1024 x 307, rounded to 1024 x 288.
    float ratio = s.srcW > s.srcH ? static_cast<float>(targetSize) / static_cast<float>(s.srcW)
                                  : static_cast<float>(targetSize) / static_cast<float>(s.srcH);
    s.dstW = roundDown32(static_cast<int>(static_cast<float>(s.srcW) * ratio));
    s.dstH = roundDown32(static_cast<int>(static_cast<float>(s.srcH) * ratio));
    // The ratios are taken again from the rounded sizes, so they differ per axis. In the example
    // above, ratioW is 10.24 and ratioH is 9.6.
    s.ratioW = static_cast<float>(s.dstW) / static_cast<float>(s.srcW);
    s.ratioH = static_cast<float>(s.dstH) / static_cast<float>(s.srcH);
    return s;
}

bool compareCornerX(const cv::Point2f &a, const cv::Point2f &b)
{
    // Compares rounded x values, so corners that differ by a fraction of a pixel count as level,
    // and stable_sort keeps their order from points().
    return std::nearbyint(a.x) < std::nearbyint(b.x);
}

std::array<cv::Point2f, 4> orderCorners(const cv::RotatedRect &rect, float &longerSide)
{
    longerSide = rect.size.height > rect.size.width ? rect.size.height : rect.size.width;
    std::array<cv::Point2f, 4> q;
    rect.points(q.data());
    // After sorting by x, q[0] and q[1] are the left pair and q[2] and q[3] the right pair. Within
    // each pair, the corner with the smaller y is the top one, because y grows downward.
    std::stable_sort(q.begin(), q.end(), compareCornerX);
    cv::Point2f topLeft, bottomLeft, topRight, bottomRight;
    if (q[1].y > q[0].y) {
        topLeft = q[0];
        bottomLeft = q[1];
    } else {
        topLeft = q[1];
        bottomLeft = q[0];
    }
    if (q[3].y > q[2].y) {
        topRight = q[2];
        bottomRight = q[3];
    } else {
        topRight = q[3];
        bottomRight = q[2];
    }
    return {topLeft, topRight, bottomRight, bottomLeft};
}

float boxMeanScore(const std::array<cv::Point2f, 4> &corners, const cv::Mat &map)
{
    const int w = map.cols;
    const int h = map.rows;
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const cv::Point2f &p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The bounding box is clamped to the map, so the window used below always lies inside it.
    const int xmin = std::clamp(static_cast<int>(std::floor(minX)), 0, w - 1);
    const int xmax = std::clamp(static_cast<int>(std::ceil(maxX)), 0, w - 1);
    const int ymin = std::clamp(static_cast<int>(std::floor(minY)), 0, h - 1);
    const int ymax = std::clamp(static_cast<int>(std::ceil(maxY)), 0, h - 1);

    cv::Mat mask = cv::Mat::zeros(ymax - ymin + 1, xmax - xmin + 1, CV_8UC1);
    std::vector<cv::Point> polygon;
    polygon.reserve(4);
    for (const cv::Point2f &p : corners)
        polygon.emplace_back(static_cast<int>(p.x) - xmin, static_cast<int>(p.y) - ymin);
    const cv::Point *pts = polygon.data();
    const int npts = 4;
    cv::fillPoly(mask, &pts, &npts, 1, cv::Scalar(1), cv::LINE_8, 0);
    cv::Rect window(xmin, ymin, xmax - xmin + 1, ymax - ymin + 1);
    // Only pixels where the filled polygon set the mask to 1 count toward the mean.
    const double mean = cv::mean(map(window), mask)[0];
    return static_cast<float>(map.depth() == CV_8U ? mean / 255.0 : mean);
}

float regionMeanScore(const std::vector<cv::Point> &outline, const cv::Mat &map)
{
    // Intersecting with the map keeps map(window) valid. An outline wholly outside the map gives
    // an empty window and a score of 0.
    const cv::Rect window = cv::boundingRect(outline) & cv::Rect(0, 0, map.cols, map.rows);
    if (window.empty())
        return 0.0f;
    cv::Mat mask = cv::Mat::zeros(window.size(), CV_8UC1);
    const std::vector<std::vector<cv::Point>> region{outline};
    // The offset -window.tl() moves the outline from map coordinates into the mask's window
    // coordinates.
    cv::drawContours(mask, region, 0, cv::Scalar(1), cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX, -window.tl());
    const double mean = cv::mean(map(window), mask)[0];
    return static_cast<float>(map.depth() == CV_8U ? mean / 255.0 : mean);
}

float unclipDistance(const std::vector<cv::Point2f> &corners, float ratio)
{
    const size_t n = corners.size();
    float area = 0.0f;
    float length = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2f &a = corners[i];
        const cv::Point2f &b = corners[(i + 1) % n];
        // This is the shoelace sum, and the perimeter is gathered in the same pass. For a 10 x 10
        // square with a ratio of 1.5, the area is 100 and the length is 40, which gives 3.75.
        area += a.x * b.y - b.x * a.y;
        length += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    }
    area = std::fabs(static_cast<float>(area / 2.0));
    return area * ratio / length;
}

cv::RotatedRect expandBox(std::array<cv::Point2f, 4> corners, float unclipRatio)
{
    const float distance = unclipDistance(std::vector<cv::Point2f>(corners.begin(), corners.end()), unclipRatio);
    std::vector<cv::Point2f> points;
    // A degenerate box (zero perimeter) has no meaningful offset; feeding NaN to the
    // integer clipper would be undefined.
    if (std::isfinite(distance)) {
        ClipperLib::Path path;
        for (const cv::Point2f &p : corners)
            path.emplace_back(static_cast<ClipperLib::cInt>(p.x), static_cast<ClipperLib::cInt>(p.y));
        // With round joins, the corners of the grown path are arcs; 0.25 is the arc tolerance.
        ClipperLib::ClipperOffset offset(2.0, 0.25);
        offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths grown;
        offset.Execute(grown, static_cast<double>(distance));
        for (const ClipperLib::Path &p : grown)
            for (const ClipperLib::IntPoint &q : p)
                points.emplace_back(static_cast<float>(q.X), static_cast<float>(q.Y));
    }
    if (points.empty())
        return cv::RotatedRect(cv::Point2f(0, 0), cv::Size2f(1, 1), 0);
    // Every point of every grown path feeds one minimum-area rectangle.
    return cv::minAreaRect(points);
}

cv::Rect textRegionBounds(const std::array<cv::Point, 4> &corners, cv::Size image)
{
    int left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (const cv::Point &p : corners) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // The rectangle is clipped to the image, so it can come out empty when the box lies outside.
    return cv::Rect(left, top, right - left, bottom - top) & cv::Rect(cv::Point(0, 0), image);
}

cv::Mat cropTextRegion(const cv::Mat &image, std::array<cv::Point, 4> corners)
{
    const cv::Rect region = textRegionBounds(corners, image.size());
    if (region.width <= 0 || region.height <= 0)
        return cv::Mat();
    // Pixels outside the region count as border for the warp, so a view suffices.
    const cv::Mat source = image(region);

    std::array<cv::Point2f, 4> from;
    // The corners are shifted into the region's coordinates so they match source.
    for (size_t i = 0; i < 4; ++i)
        from[i] = cv::Point2f(static_cast<float>(corners[i].x - region.x), static_cast<float>(corners[i].y - region.y));
    const double topDx = corners[0].x - corners[1].x, topDy = corners[0].y - corners[1].y;
    const double leftDx = corners[0].x - corners[3].x, leftDy = corners[0].y - corners[3].y;
    // The output width is the length of the top edge, and the height is the length of the left
    // edge.
    const int width = static_cast<int>(std::sqrt(topDx * topDx + topDy * topDy));
    const int height = static_cast<int>(std::sqrt(leftDx * leftDx + leftDy * leftDy));
    if (width <= 0 || height <= 0)
        return cv::Mat();

    const cv::Point2f to[4] = {cv::Point2f(0, 0), cv::Point2f(static_cast<float>(width), 0),
                               cv::Point2f(static_cast<float>(width), static_cast<float>(height)),
                               cv::Point2f(0, static_cast<float>(height))};
    // Maps the four corners onto an upright width x height rectangle.
    const cv::Mat transform = cv::getPerspectiveTransform(from.data(), to, cv::DECOMP_LU);
    cv::Mat line;
    cv::warpPerspective(source, line, transform, cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_CONSTANT);

    if (static_cast<double>(static_cast<float>(line.rows)) >=
        static_cast<double>(static_cast<float>(line.cols)) * 1.5) {
        cv::Mat turned;
        cv::transpose(line, turned);
        // A transpose followed by a flip about the x axis turns the image 90 degrees
        // counter-clockwise.
        cv::flip(turned, turned, 0);
        return turned;
    }
    return line;
}

cv::Mat rotate180(cv::Mat image)
{
    // A fresh buffer: the caller may still need the unturned line.
    cv::Mat turned;
    // A flip code of -1 flips both axes, which amounts to a 180 degree turn.
    cv::flip(image, turned, -1);
    return turned;
}
