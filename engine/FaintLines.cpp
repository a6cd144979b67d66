#include "FaintLines.h"

#include "DetectionGeometry.h"
#include "TiledDetection.h"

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

// The window's rows moved out, each edge by at most reach pixels, to the nearest row where the
// run's map holds no text across the window's columns; an edge with no such row in reach stays.
cv::Rect windowBetweenLines(const cv::Rect &window, int reach, const cv::Mat &runMap, const ScaleParam &run,
                            unsigned char quiet)
{
    const auto mapX = [&](int x) {
        return std::clamp(static_cast<int>(std::lround(static_cast<float>(x) * run.ratioW)), 0, runMap.cols);
    };
    const auto mapY = [&](int y) {
        return std::clamp(static_cast<int>(std::lround(static_cast<float>(y) * run.ratioH)), 0, runMap.rows - 1);
    };
    const int left = std::min(mapX(window.x), runMap.cols - 1);
    const cv::Mat columns = runMap.colRange(left, std::max(left + 1, mapX(window.br().x)));
    // An edge in a quiet row stays; one in a line goes to the middle of the quiet row beyond it.
    const auto middleOf = [&](int row) { return static_cast<int>((static_cast<float>(row) + 0.5f) / run.ratioH); };
    int top = window.y;
    for (int row = mapY(window.y); row >= mapY(window.y - reach); --row)
        if (quietMapRow(columns, row, quiet)) {
            top = std::min(top, middleOf(row));
            break;
        }
    int bottom = window.br().y;
    for (int row = mapY(window.br().y); row <= mapY(window.br().y + reach); ++row)
        if (quietMapRow(columns, row, quiet)) {
            bottom = std::max(bottom, middleOf(row));
            break;
        }
    return cv::Rect(window.x, top, window.width, bottom - top);
}

// The pieces of one faint line that stand side by side along one row, joined into one box.
std::vector<TextBox> joinAlongRows(std::vector<TextBox> pieces)
{
    std::sort(pieces.begin(), pieces.end(), [](const TextBox &a, const TextBox &b) {
        return cv::boundingRect(a.points).x < cv::boundingRect(b.points).x;
    });
    std::vector<TextBox> joined;
    std::vector<double> widths;
    for (TextBox &piece : pieces) {
        const cv::Rect r = cv::boundingRect(piece.points);
        // A piece is on the row of a box when they share at least half the height of the lower.
        auto row = std::find_if(joined.begin(), joined.end(), [&](const TextBox &b) {
            const cv::Rect j = cv::boundingRect(b.points);
            const int shared = std::min(j.br().y, r.br().y) - std::max(j.y, r.y);
            return 2 * shared >= std::min(j.height, r.height);
        });
        if (row == joined.end()) {
            widths.push_back(r.width);
            joined.push_back(std::move(piece));
            continue;
        }
        const auto joinCorners = [](std::vector<cv::Point> &into, const std::vector<cv::Point> &more) {
            if (into.empty() || more.empty())
                return;
            std::vector<cv::Point2f> all(into.begin(), into.end());
            all.insert(all.end(), more.begin(), more.end());
            float longer = 0.0f;
            const std::array<cv::Point2f, 4> corners = orderCorners(cv::minAreaRect(all), longer);
            into.clear();
            for (const cv::Point2f &p : corners)
                into.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
        };
        double &width = widths[static_cast<size_t>(row - joined.begin())];
        // The score of the line is its pieces', each as much as it is long.
        row->score = static_cast<float>((row->score * width + piece.score * r.width) / (width + r.width));
        width += r.width;
        joinCorners(row->points, piece.points);
        joinCorners(row->cropPoints, piece.cropPoints);
    }
    return joined;
}

bool comesBefore(const TextBox &a, const TextBox &b)
{
    const cv::Rect ra = cv::boundingRect(a.points);
    const cv::Rect rb = cv::boundingRect(b.points);
    return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
}

}  // namespace

namespace {

// One look at a window of the picture at the given scale: the detector's boxes, in pixels of
// the bordered picture; none when the window is too large for one run.
std::vector<TextBox> lookAt(const DbNet &net, const PaddedPicture &padded, const cv::Rect &window, float zoom,
                            float boxScoreThreshold, const DetectParams &params)
{
    // The detector's input is whole cells of 32 at the same scale across and down: what the
    // window leaves of them is white, so that no line beyond its edges is cut.
    ScaleParam scale;
    scale.dstW = multipleOf32(window.width * zoom - 1.0);
    scale.dstH = multipleOf32(window.height * zoom - 1.0);
    if (static_cast<int64_t>(scale.dstW) * scale.dstH > static_cast<int64_t>(params.tileSide) * params.tileSide)
        return {};
    scale.srcW = std::max(window.width, static_cast<int>(scale.dstW / zoom));
    scale.srcH = std::max(window.height, static_cast<int>(scale.dstH / zoom));
    scale.ratioW = static_cast<float>(scale.dstW) / static_cast<float>(scale.srcW);
    scale.ratioH = static_cast<float>(scale.dstH) / static_cast<float>(scale.srcH);
    cv::Mat input = padded.region(window);
    if (input.size() != cv::Size(scale.srcW, scale.srcH))
        cv::copyMakeBorder(input, input, 0, scale.srcH - window.height, 0, scale.srcW - window.width,
                           cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    std::vector<TextBox> boxes = net.getTextBoxes(input, scale, boxScoreThreshold, params.boxThreshold,
                                                  params.unclipRatio, params.cropUnclipRatio);
    for (TextBox &box : boxes) {
        for (cv::Point &p : box.points)
            p += window.tl();
        for (cv::Point &p : box.cropPoints)
            p += window.tl();
    }
    return boxes;
}

// How much of the faint line's width its pieces cover.
int widthCovered(const std::vector<TextBox> &pieces, const cv::Rect &line)
{
    int covered = 0;
    for (const TextBox &piece : pieces)
        covered += (cv::boundingRect(piece.points) & line).width;
    return covered;
}

// Whether a box the second look found beside the faint line is a line the run missed
// altogether: as sure as a kept box, and clear of the run's boxes and the window's edges.
bool missedNeighbour(const TextBox &box, const cv::Rect &window, const std::vector<TextBox> &kept,
                     const DetectParams &params)
{
    if (box.score < params.boxScoreThreshold)
        return false;
    const cv::Rect r = cv::boundingRect(box.points);
    if (r.width < kFaintLineAspect * r.height || r.y <= window.y || r.br().y >= window.br().y)
        return false;
    int shared = 0;
    for (const TextBox &k : kept)
        shared += (cv::boundingRect(k.points) & r).area();
    return 3 * shared < r.area();
}

}  // namespace

std::vector<TextBox> detectFaintLines(const DbNet &net, const PaddedPicture &padded,
                                      const std::vector<cv::Rect> &faintLines, const cv::Mat &runMap,
                                      const ScaleParam &run, const std::vector<TextBox> &kept,
                                      const DetectParams &params)
{
    std::vector<TextBox> found;
    std::vector<TextBox> neighbours;
    const float runScale = std::min(run.ratioW, run.ratioH);
    if (params.faintLineZoom <= 0.0f || runScale <= 0.0f || runMap.empty())
        return found;
    const float zoom = runScale * params.faintLineZoom;
    const cv::Rect picture(cv::Point(0, 0), padded.size());
    const float secondLookThreshold = params.boxScoreThreshold - kFaintLineScoreAllowance;
    const unsigned char quiet = quietMapLevel(params.boxThreshold);
    const size_t count = std::min(faintLines.size(), kMaxFaintLines);
    for (size_t i = 0; i < count; ++i) {
        const cv::Rect &line = faintLines[i];
        if (line.empty())
            continue;
        // The line with some times its height of page around it and a little beyond its ends,
        // at the larger scale.
        const auto around = [&](double context) {
            const int inputW = multipleOf32((line.width + 32.0) * zoom);
            const int inputH = multipleOf32(context * line.height * zoom);
            const cv::Size size(static_cast<int>(inputW / zoom), static_cast<int>(inputH / zoom));
            const cv::Point middle(line.x + line.width / 2, line.y + line.height / 2);
            return cv::Rect(middle - cv::Point(size.width / 2, size.height / 2), size);
        };
        const auto piecesOf = [&](const std::vector<TextBox> &boxes) {
            std::vector<TextBox> pieces;
            for (const TextBox &box : boxes) {
                const cv::Point c = centre(box.points);
                if (line.contains(c) && !insideAny(c, kept) && !insideAny(c, found))
                    pieces.push_back(box);
            }
            return pieces;
        };
        const int reach = static_cast<int>(std::lround(kFaintLineEdgeReach * line.height));
        cv::Rect window = windowBetweenLines(around(kFaintLineContext), reach, runMap, run, quiet) & picture;
        std::vector<TextBox> boxes =
            window.empty() ? std::vector<TextBox>() : lookAt(net, padded, window, zoom, secondLookThreshold, params);
        std::vector<TextBox> pieces = piecesOf(boxes);
        // The detector's map of a line depends on the page around it: where one window gives
        // less than half the line, the other may give it whole.
        if (2 * widthCovered(pieces, line) < line.width) {
            const cv::Rect closer = around(kFaintLineCloserContext) & picture;
            std::vector<TextBox> again = closer.empty()
                                             ? std::vector<TextBox>()
                                             : lookAt(net, padded, closer, zoom, secondLookThreshold, params);
            std::vector<TextBox> otherPieces = piecesOf(again);
            if (widthCovered(otherPieces, line) > widthCovered(pieces, line)) {
                window = closer;
                boxes = std::move(again);
                pieces = std::move(otherPieces);
            }
        }
        for (TextBox &box : joinAlongRows(std::move(pieces)))
            found.push_back(std::move(box));
        for (TextBox &box : boxes)
            if (missedNeighbour(box, window, kept, params))
                neighbours.push_back(std::move(box));
    }
    // A line beside a faint one that the run missed altogether; a line that is itself faint
    // is its own look's.
    const auto inFaintLine = [&](cv::Point c) {
        return std::any_of(faintLines.begin(), faintLines.begin() + static_cast<std::ptrdiff_t>(count),
                           [&](const cv::Rect &line) { return line.contains(c); });
    };
    for (TextBox &box : neighbours) {
        const cv::Point c = centre(box.points);
        if (!inFaintLine(c) && !insideAny(c, kept) && !insideAny(c, found))
            found.push_back(std::move(box));
    }
    return found;
}

void placeAmong(std::vector<TextBox> &boxes, std::vector<TextBox> found)
{
    std::stable_sort(found.begin(), found.end(), comesBefore);
    auto from = boxes.begin();
    for (TextBox &box : found) {
        from = std::find_if(from, boxes.end(), [&](const TextBox &b) { return comesBefore(box, b); });
        from = boxes.insert(from, std::move(box)) + 1;
    }
}
