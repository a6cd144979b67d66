#include "LinePieces.h"

#include "DetectionGeometry.h"
#include "PaddedPicture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A box's two ends as the reader sees them: the left end's top and bottom, the right end's,
// and how far it reaches to either side.
struct Ends {
    double left = 0.0;
    double right = 0.0;
    double leftTop = 0.0;
    double leftBottom = 0.0;
    double rightTop = 0.0;
    double rightBottom = 0.0;

    double height() const { return std::max(leftBottom - leftTop, rightBottom - rightTop); }
    double length() const { return right - left; }
};

Ends endsOf(const TextBox &box)
{
    const std::vector<cv::Point> &p = box.points;
    Ends e;
    if (p.size() != 4)
        return e;
    e.left = std::min(p[0].x, p[3].x);
    e.right = std::max(p[1].x, p[2].x);
    e.leftTop = p[0].y;
    e.leftBottom = p[3].y;
    e.rightTop = p[1].y;
    e.rightBottom = p[2].y;
    return e;
}

// The gap from a's right end to b's left end in heights of the taller end, when b stands on
// a's row to its right; a negative value when it does not.
double rowGap(const Ends &a, const Ends &b)
{
    const double ha = a.rightBottom - a.rightTop;
    const double hb = b.leftBottom - b.leftTop;
    const double h = std::max(ha, hb);
    if (h <= 0.0 || std::min(ha, hb) < 0.5 * h)
        return -1.0;
    const double middleA = 0.5 * (a.rightTop + a.rightBottom);
    const double middleB = 0.5 * (b.leftTop + b.leftBottom);
    if (std::abs(middleA - middleB) > 0.25 * h)
        return -1.0;
    // Pieces that overlap are joined as well (the detector sometimes gives a word of the line
    // twice, once on each side); a piece within another is not one of its row.
    if (b.left <= a.left || b.right <= a.right)
        return -1.0;
    return std::max(0.0, (b.left - a.right) / h);
}

// The nearest box on each box's row to its right, with the gap to it; none as -1.
struct Neighbour {
    int index = -1;
    double gap = 0.0;
};

std::vector<Neighbour> rightNeighbours(const std::vector<Ends> &ends)
{
    std::vector<Neighbour> next(ends.size());
    for (size_t a = 0; a < ends.size(); ++a)
        for (size_t b = 0; b < ends.size(); ++b) {
            if (a == b)
                continue;
            const double gap = rowGap(ends[a], ends[b]);
            if (gap >= 0.0 && (next[a].index < 0 || gap < next[a].gap))
                next[a] = {static_cast<int>(b), gap};
        }
    return next;
}

// How far the ink of column x (a pixel either side allowed) runs on from row `from` upward
// (step -1) or downward (step 1), up to `limit` rows.
int inkRun(const PaddedPicture &picture, int x, int from, int step, int limit, int background)
{
    const int top = step < 0 ? from - limit : from + 1;
    const cv::Rect strip = cv::Rect(x - 1, top, 3, limit) & cv::Rect(cv::Point(0, 0), picture.size());
    if (strip.empty())
        return 0;
    cv::Mat grey;
    cv::cvtColor(picture.region(strip), grey, cv::COLOR_BGR2GRAY);
    int run = 0;
    for (int y = step < 0 ? from - 1 : from + 1; y >= strip.y && y < strip.y + strip.height; y += step, ++run) {
        bool inked = false;
        for (int c = 0; c < grey.cols && !inked; ++c)
            inked = std::abs(grey.at<unsigned char>(y - strip.y, c) - background) > kBarContrast;
        if (!inked)
            break;
    }
    return run;
}

// What stands in the gap between a row's pieces l and r across the height they share: nothing
// (a gutter between columns is blank), a bar typed between two cells of a terminal's table,
// which stays about within its line, or a cell's border drawn in the picture, which runs on
// above and below the line and on one side at least into the next row, and parts two cells.
enum class GapMark { None, TypedBar, DrawnRule };

GapMark markIn(const PaddedPicture &picture, const Ends &l, const Ends &r)
{
    const int top = static_cast<int>(std::max(l.rightTop, r.leftTop));
    const int bottom = static_cast<int>(std::min(l.rightBottom, r.leftBottom));
    const cv::Rect gap = cv::Rect(static_cast<int>(l.right), top, static_cast<int>(r.left - l.right), bottom - top) &
                         cv::Rect(cv::Point(0, 0), picture.size());
    if (gap.width < 1 || gap.height < 4)
        return GapMark::None;
    cv::Mat grey;
    cv::cvtColor(picture.region(gap), grey, cv::COLOR_BGR2GRAY);
    // The background is the gap's most common shade.
    int counts[256] = {};
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            ++counts[grey.at<unsigned char>(y, x)];
    const int background = static_cast<int>(std::max_element(counts, counts + 256) - counts);
    const double overrun = kRuleOverrun * grey.rows;
    const double reach = kRuleReach * grey.rows;
    const int limit = static_cast<int>(reach) + 1;
    GapMark mark = GapMark::None;
    for (int x = 0; x < grey.cols; ++x) {
        int inked = 0;
        for (int y = 0; y < grey.rows; ++y)
            inked += std::abs(grey.at<unsigned char>(y, x) - background) > kBarContrast ? 1 : 0;
        if (inked < kBarShare * grey.rows)
            continue;
        const int column = gap.x + x;
        const int up = inkRun(picture, column, gap.y, -1, limit, background);
        const int down = inkRun(picture, column, gap.y + gap.height - 1, 1, limit, background);
        if (std::min(up, down) > overrun && std::max(up, down) > reach)
            return GapMark::DrawnRule;
        mark = GapMark::TypedBar;
    }
    return mark;
}

// Whether the gap from a to b is a gutter between two columns: a border drawn between two
// cells stands in it, or some part of it is crossed by no piece of the rows around, which hold
// pieces on both sides of it. A short piece that starts its row (a line number, a prompt, an
// option) belongs to the line on its right.
bool columnGutter(size_t a, size_t b, const std::vector<Ends> &ends, const std::vector<bool> &startsRow,
                  const PaddedPicture *picture)
{
    const Ends &l = ends[a];
    const Ends &r = ends[b];
    const double h = std::max(l.height(), r.height());
    if (r.left <= l.right)
        return false;
    const GapMark mark = picture ? markIn(*picture, l, r) : GapMark::None;
    if (mark == GapMark::DrawnRule)
        return true;
    if (startsRow[a] && l.length() <= kShortPiece * h)
        return false;
    const double row = 0.5 * (l.rightTop + l.rightBottom);
    const double middle = 0.5 * (l.right + r.left);
    // What of the gap no piece around crosses, as intervals from left to right.
    std::vector<std::pair<double, double>> open{{l.right, r.left}};
    int leftSide = 0;
    int rightSide = 0;
    for (size_t c = 0; c < ends.size() && !open.empty(); ++c) {
        const Ends &o = ends[c];
        const double distance = std::abs(0.25 * (o.leftTop + o.leftBottom + o.rightTop + o.rightBottom) - row);
        if (c == a || c == b || distance <= 0.5 * h || distance > kGutterRows * h)
            continue;
        // Only the rows next to the gap's own must leave it open: a title or a footer across
        // the page's width a few rows away does not join its columns.
        if (distance <= kCrossingRows * h) {
            std::vector<std::pair<double, double>> uncrossed;
            for (const auto &[from, to] : open) {
                if (o.left > from)
                    uncrossed.emplace_back(from, std::min(to, o.left));
                if (o.right < to)
                    uncrossed.emplace_back(std::max(from, o.right), to);
            }
            open.clear();
            for (const auto &span : uncrossed)
                if (span.second - span.first >= kGutterWidth * h)
                    open.push_back(span);
        }
        leftSide += o.right <= middle ? 1 : 0;
        rightSide += o.left >= middle ? 1 : 0;
    }
    return !open.empty() && leftSide >= 2 && rightSide >= 2 && mark != GapMark::TypedBar;
}

int rootOf(std::vector<int> &parent, int i)
{
    while (parent[static_cast<size_t>(i)] != i)
        i = parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    return i;
}

// The corners of the smallest box around all the given corner lists.
std::vector<cv::Point> cornersAround(const std::vector<const std::vector<cv::Point> *> &lists)
{
    std::vector<cv::Point2f> all;
    for (const std::vector<cv::Point> *list : lists)
        all.insert(all.end(), list->begin(), list->end());
    float longer = 0.0f;
    const std::array<cv::Point2f, 4> corners = orderCorners(cv::minAreaRect(all), longer);
    std::vector<cv::Point> out;
    out.reserve(4);
    for (const cv::Point2f &p : corners)
        out.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    return out;
}

TextBox joined(const std::vector<TextBox> &boxes, const std::vector<size_t> &members)
{
    std::vector<const std::vector<cv::Point> *> points;
    std::vector<const std::vector<cv::Point> *> crops;
    bool ownCrop = false;
    double score = 0.0;
    double length = 0.0;
    for (size_t m : members) {
        const TextBox &b = boxes[m];
        points.push_back(&b.points);
        crops.push_back(b.cropPoints.empty() ? &b.points : &b.cropPoints);
        ownCrop = ownCrop || !b.cropPoints.empty();
        // The line's score is its pieces', each as much as it is long.
        const double l = std::max(1.0, endsOf(b).length());
        score += b.score * l;
        length += l;
    }
    TextBox box;
    box.points = cornersAround(points);
    if (ownCrop)
        box.cropPoints = cornersAround(crops);
    box.score = static_cast<float>(score / length);
    return box;
}

}  // namespace

std::vector<TextBox> joinLinePieces(std::vector<TextBox> boxes, double reach, const PaddedPicture *picture)
{
    if (boxes.size() < 2 || reach <= 0.0)
        return boxes;
    std::vector<Ends> ends;
    ends.reserve(boxes.size());
    for (const TextBox &b : boxes)
        ends.push_back(endsOf(b));
    const std::vector<Neighbour> next = rightNeighbours(ends);
    std::vector<bool> startsRow(boxes.size(), true);
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t c = 0; c < boxes.size() && startsRow[a]; ++c)
            startsRow[a] = c == a || rowGap(ends[c], ends[a]) < 0.0;
    std::vector<int> parent(boxes.size());
    std::iota(parent.begin(), parent.end(), 0);
    bool any = false;
    for (size_t a = 0; a < boxes.size(); ++a) {
        const Neighbour &n = next[a];
        if (n.index < 0 || n.gap > reach || columnGutter(a, static_cast<size_t>(n.index), ends, startsRow, picture))
            continue;
        parent[static_cast<size_t>(rootOf(parent, static_cast<int>(a)))] = rootOf(parent, n.index);
        any = true;
    }
    if (!any)
        return boxes;
    // Each group in the place of its first piece, its pieces from left to right.
    std::vector<std::vector<size_t>> groups(boxes.size());
    std::vector<int> first(boxes.size(), -1);
    std::vector<size_t> order;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const size_t root = static_cast<size_t>(rootOf(parent, static_cast<int>(i)));
        if (groups[root].empty())
            order.push_back(root);
        groups[root].push_back(i);
    }
    std::vector<TextBox> out;
    out.reserve(order.size());
    for (size_t root : order) {
        const std::vector<size_t> &members = groups[root];
        if (members.size() == 1)
            out.push_back(std::move(boxes[members.front()]));
        else
            out.push_back(joined(boxes, members));
    }
    return out;
}
