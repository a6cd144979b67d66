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

// What stands in the gap between a row's pieces l and r across the height they share: nothing
// (a gutter between columns is blank), a bar typed between two cells of a terminal's table,
// which stays about within its line, or a cell's border drawn in the picture, which parts two
// cells: it runs on above and below the line and on one side at least into the next row, or
// it closes a box, a line drawn across at one of its ends (a cell with a border of its own).
// A typed bar may also stand at a piece's facing end (`| 50`), where the detector took it in:
// there it is a stroke with nothing beside it, unlike the stem of a letter.
// A box drawn round one of the two pieces alone (a button beside its label) is an edge of it: the
// pieces are of one row, each read from its own crop, so that the box's side is no character.
enum class GapMark { None, TypedBar, CellBorder, BoxEdge, DrawnRule };

// The part of a picture around a gap, in grey, and the gap's background shade.
class GapView {
public:
    GapView(const PaddedPicture &picture, const cv::Rect &area) : origin_(area.tl())
    {
        cv::cvtColor(picture.region(area), grey_, cv::COLOR_BGR2GRAY);
    }

    void takeBackground(const cv::Rect &gap)
    {
        // The background is the gap's most common shade.
        int counts[256] = {};
        for (int y = gap.y; y < gap.y + gap.height; ++y)
            for (int x = gap.x; x < gap.x + gap.width; ++x)
                ++counts[shade(x, y)];
        background_ = static_cast<int>(std::max_element(counts, counts + 256) - counts);
    }

    // Whether the pixel at (x, y) of the picture is ink; outside the view it is not.
    bool inked(int x, int y) const
    {
        const int vx = x - origin_.x;
        const int vy = y - origin_.y;
        if (vx < 0 || vy < 0 || vx >= grey_.cols || vy >= grey_.rows)
            return false;
        return std::abs(grey_.at<unsigned char>(vy, vx) - background_) > kBarContrast;
    }

    // Whether any of columns from..to of row y is ink.
    bool anyInked(int from, int to, int y) const
    {
        for (int x = from; x <= to; ++x)
            if (inked(x, y))
                return true;
        return false;
    }

    int inkedIn(int x, int top, int bottom) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            count += inked(x, y) ? 1 : 0;
        return count;
    }

private:
    int shade(int x, int y) const { return grey_.at<unsigned char>(y - origin_.y, x - origin_.x); }

    cv::Mat grey_;
    cv::Point origin_;
    int background_ = 255;
};

// How far the ink of a stroke over columns from..to (a pixel either side allowed) runs on from
// row `from` upward (step -1) or downward (step 1), up to `limit` rows.
int inkRun(const GapView &view, int left, int right, int from, int step, int limit)
{
    int run = 0;
    for (int y = from + step; run < limit && view.anyInked(left - 1, right + 1, y); y += step)
        ++run;
    return run;
}

// How far a line drawn across at row y (a pixel either way allowed) runs on from a stroke over
// columns from..to, to its left or right, whichever is longer, up to `limit` columns.
int acrossRun(const GapView &view, int from, int to, int y, int limit)
{
    int longest = 0;
    for (const int step : {-1, 1}) {
        int run = 0;
        for (int x = (step < 0 ? from : to) + step; run < limit; x += step, ++run)
            if (!view.inked(x, y - 1) && !view.inked(x, y) && !view.inked(x, y + 1))
                break;
        longest = std::max(longest, run);
    }
    return longest;
}

// Whether a stroke over columns from..to that ends at row y is taken up again past it (step -1
// upward, 1 downward) within half the height `rows`, for half of it.
bool goesOn(const GapView &view, int left, int right, int y, int step, int rows)
{
    int y0 = y + step;
    for (int skipped = 0; skipped < rows / 2 && !view.anyInked(left, right, y0); ++skipped)
        y0 += step;
    return inkRun(view, left, right, y0 - step, step, rows) >= rows / 2;
}

// What markIn found in a gap besides its kind: the cell borders to paint over, and the bars
// typed wholly within the gap (not taken into a piece).
struct GapFindings {
    std::vector<TextBox::Blank> blanks;
    int bars = 0;
    bool typed = false;
    // A box drawn round one of the two pieces alone stands in the gap.
    bool boxEdge = false;
};

GapMark markIn(const PaddedPicture &picture, const Ends &l, const Ends &r, GapFindings &found)
{
    const int top = static_cast<int>(std::max(l.rightTop, r.leftTop));
    const int bottom = static_cast<int>(std::min(l.rightBottom, r.leftBottom));
    const int rows = bottom - top;
    const cv::Rect whole(cv::Point(0, 0), picture.size());
    const cv::Rect gap = cv::Rect(static_cast<int>(l.right), top, static_cast<int>(r.left - l.right), rows) & whole;
    if (gap.width < 1 || rows < 4)
        return GapMark::None;
    // The facing ends of the two pieces are looked at too, as far as a bar and its blank.
    const double h = std::max(l.height(), r.height());
    const int into = static_cast<int>(kBarInside * h);
    const int from = std::max(gap.x - std::min(into, static_cast<int>(0.5 * l.length())), 0);
    const int to = std::min(gap.x + gap.width + std::min(into, static_cast<int>(0.5 * r.length())), whole.width);
    const int reach = static_cast<int>(kRuleReach * rows) + 1;
    GapView view(picture,
                 cv::Rect(from - reach - 2, top - 3 * reach, to - from + 2 * reach + 4, rows + 6 * reach) & whole);
    view.takeBackground(gap);
    const double overrun = kRuleOverrun * rows;
    const int side = std::max(2, static_cast<int>(kBarBlank * h));
    GapMark mark = GapMark::None;
    int loneBoxSides = 0;
    for (int x = from; x < to; ++x) {
        if (view.inkedIn(x, top, bottom) < kBarShare * rows)
            continue;
        int end = x;
        while (end + 1 < to && view.inkedIn(end + 1, top, bottom) >= kBarShare * rows)
            ++end;
        const int stroke = x;
        x = end;
        // Where the stroke ends, within the height or beyond it.
        int first = top;
        while (first < bottom && !view.anyInked(stroke, end, first))
            ++first;
        int last = bottom - 1;
        while (last > first && !view.anyInked(stroke, end, last))
            --last;
        // A bar or a border runs over the whole height (a bracket's curve does not). Within a
        // piece only a thin stroke with blank on both sides is a bar (a letter's stem stands on
        // the line, and has its arms or serifs beside it).
        if (last - first + 1 < rows - std::max(1, rows / 10))
            continue;
        if (stroke < gap.x || end >= gap.x + gap.width) {
            bool alone = end - stroke + 1 <= side;
            for (int c = 1; c <= side && alone; ++c) {
                const int most = c == 1 ? 1 : 0;
                alone = view.inkedIn(stroke - c, top, bottom) <= most && view.inkedIn(end + c, top, bottom) <= most;
            }
            if (!alone)
                continue;
        }
        const int up = first == top ? inkRun(view, stroke, end, top, -1, reach) : 0;
        const int down = last == bottom - 1 ? inkRun(view, stroke, end, last, 1, reach) : 0;
        if (std::min(up, down) > overrun && std::max(up, down) > kRuleReach * rows)
            return GapMark::DrawnRule;
        // A box standing alone (a button, a field, a table of one row): its border is not taken
        // up again by the next row's cell a few pixels on. A table whose cells have borders of
        // their own in many rows reads its rows whole, as a terminal's.
        const bool boxed = std::max(acrossRun(view, stroke, end, first - up, reach),
                                    acrossRun(view, stroke, end, last + down, reach)) >= reach;
        if (boxed) {
            if (!goesOn(view, stroke, end, first - up, -1, rows) && !goesOn(view, stroke, end, last + down, 1, rows)) {
                ++loneBoxSides;
                continue;
            }
            const int beside = stroke - 2 >= 0 && !view.inked(stroke - 2, first) ? stroke - 2 : end + 2;
            const cv::Rect area =
                cv::Rect(stroke - 1, first - up, end - stroke + 3, last + down - first + up + 1) & whole;
            if (beside < whole.width && !area.empty())
                found.blanks.push_back({area, picture.region(cv::Rect(beside, first, 1, 1)).at<cv::Vec3b>(0, 0)});
            mark = mark == GapMark::TypedBar ? mark : GapMark::CellBorder;
            continue;
        }
        found.bars += stroke >= gap.x && end < gap.x + gap.width ? 1 : 0;
        found.typed = true;
        mark = GapMark::TypedBar;
    }
    // The sides of two boxes (a row of cells with borders of their own) part their pieces, as
    // does one beside a table's bar or border; the side of one alone closes a button or a field
    // beside the text of its row.
    if (loneBoxSides > 1 || (loneBoxSides == 1 && mark != GapMark::None))
        return GapMark::DrawnRule;
    if (loneBoxSides == 1) {
        found.boxEdge = true;
        return GapMark::BoxEdge;
    }
    return mark;
}

// Whether some part of the gap from a to b is crossed by no piece of the rows around, which
// hold pieces on both sides of it: a gutter between two columns.
bool columnGutter(size_t a, size_t b, const std::vector<Ends> &ends)
{
    const Ends &l = ends[a];
    const Ends &r = ends[b];
    const double h = std::max(l.height(), r.height());
    const double row = 0.5 * (l.rightTop + l.rightBottom);
    const double middle = 0.5 * (l.right + r.left);
    // What of the gap no piece around crosses, as intervals from left to right; a gap
    // narrower than a gutter is none.
    std::vector<std::pair<double, double>> open;
    if (r.left - l.right >= kGutterWidth * h)
        open.emplace_back(l.right, r.left);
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
    return !open.empty() && leftSide >= 2 && rightSide >= 2;
}

bool shortStart(size_t a, const std::vector<Ends> &ends, const std::vector<bool> &startsRow)
{
    return startsRow[a] && ends[a].length() <= kShortPiece * ends[a].height();
}

// Whether the short piece a that starts its row stands in a column of such pieces, most of
// which have a line on their right within `reach`: a listing's line numbers, not the items of a
// side bar that meet the lines of the page beside them here and there.
bool numberColumn(size_t a, const std::vector<Ends> &ends, const std::vector<bool> &startsRow,
                  const std::vector<Neighbour> &next, double reach)
{
    const Ends &p = ends[a];
    const double h = p.height();
    const double row = 0.5 * (p.leftTop + p.leftBottom);
    int column = 0;
    int withLine = 0;
    for (size_t c = 0; c < ends.size(); ++c) {
        const Ends &o = ends[c];
        if (c == a || !shortStart(c, ends, startsRow) ||
            std::abs(0.5 * (o.leftTop + o.leftBottom) - row) > kGutterRows * h ||
            (std::abs(o.left - p.left) > 0.5 * h && std::abs(o.right - p.right) > 0.5 * h))
            continue;
        ++column;
        withLine += next[c].index >= 0 && next[c].gap <= reach ? 1 : 0;
    }
    return column >= 2 && 3 * withLine >= 2 * column;
}

// Whether piece a is read with its neighbour n on its right. A border drawn round a cell parts
// them. A gap within the line's reach joins, unless it is a gutter between columns; one that
// holds a table's typed bar is none, and reaches kBarReach times as far (an empty cell). A
// short piece that starts its row (a line number, a prompt, an option) belongs to the line on
// its right, and in a column of line numbers kShortPieceReach times as far away.
bool joinsRight(size_t a, const Neighbour &n, double reach, const std::vector<Ends> &ends,
                const std::vector<bool> &startsRow, const std::vector<Neighbour> &next, const PaddedPicture *picture,
                GapFindings &found)
{
    if (n.index < 0)
        return false;
    const Ends &l = ends[a];
    const Ends &r = ends[static_cast<size_t>(n.index)];
    if (r.left <= l.right)
        return n.gap <= reach;
    const bool opener = shortStart(a, ends, startsRow);
    const double numbers = opener && n.gap > reach && numberColumn(a, ends, startsRow, next, kShortPieceReach * reach)
                               ? kShortPieceReach
                               : 1.0;
    if (n.gap > reach * std::max(kBarReach, numbers))
        return false;
    const GapMark mark = picture ? markIn(*picture, l, r, found) : GapMark::None;
    const bool typed = mark == GapMark::TypedBar;
    if (mark == GapMark::DrawnRule || n.gap > reach * std::max(typed ? kBarReach : 1.0, numbers) ||
        !(opener || typed || mark == GapMark::CellBorder || !columnGutter(a, static_cast<size_t>(n.index), ends))) {
        found = {};
        return false;
    }
    return true;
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

// The box around the given pieces, its score theirs, each as much as it is long.
TextBox around(const std::vector<TextBox> &boxes, const std::vector<size_t> &members)
{
    if (members.size() == 1)
        return boxes[members.front()];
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

TextBox joined(const std::vector<TextBox> &boxes, std::vector<size_t> members, const std::vector<Ends> &ends,
               const std::vector<Neighbour> &next, const std::vector<GapFindings> &found)
{
    TextBox box = around(boxes, members);
    for (size_t m : members)
        box.blanks.insert(box.blanks.end(), found[m].blanks.begin(), found[m].blanks.end());
    // A table's row typed in a terminal is read piece by piece: its bars, read within a line,
    // take other shapes (`丨`, `1`) or run into the cells beside them, and change how the
    // characters around them read; each piece reads as it reads alone, and the bars between
    // them are known from the picture. A line without bars reads better whole: a short piece
    // alone (a line's number, a `#`) reads worse than in its line. Pieces closer than a blank
    // (a word the detector cut) are read as one. A button and its label are read piece by piece
    // too: each reads as it reads alone, where set side by side the one changes how the other
    // reads.
    if (!box.blanks.empty())
        return box;
    box.sideBySide =
        std::none_of(members.begin(), members.end(), [&](size_t m) { return found[m].typed || found[m].boxEdge; });
    std::sort(members.begin(), members.end(), [&](size_t a, size_t b) { return ends[a].left < ends[b].left; });
    std::vector<size_t> run{members.front()};
    for (size_t k = 1; k <= members.size(); ++k) {
        if (k < members.size()) {
            const Ends &l = ends[members[k - 1]];
            const Ends &r = ends[members[k]];
            const bool boxEdge =
                found[members[k - 1]].boxEdge && next[members[k - 1]].index == static_cast<int>(members[k]);
            if (!boxEdge && r.left - l.right < kGutterWidth * std::max(l.height(), r.height())) {
                run.push_back(members[k]);
                continue;
            }
        }
        box.parts.push_back(around(boxes, run));
        if (k == members.size())
            break;
        if (box.sideBySide) {
            run = {members[k]};
            continue;
        }
        const size_t left = members[k - 1];
        std::string gap = " ";
        if (next[left].index == static_cast<int>(members[k]))
            for (int bar = 0; bar < found[left].bars; ++bar)
                gap += "| ";
        box.between.push_back(gap);
        run = {members[k]};
    }
    if (box.parts.size() < 2) {
        box.parts.clear();
        box.between.clear();
        box.sideBySide = false;
    }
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
    // What each joined gap holds, by the piece on its left.
    std::vector<GapFindings> found(boxes.size());
    bool any = false;
    for (size_t a = 0; a < boxes.size(); ++a) {
        const Neighbour &n = next[a];
        if (!joinsRight(a, n, reach, ends, startsRow, next, picture, found[a]))
            continue;
        parent[static_cast<size_t>(rootOf(parent, static_cast<int>(a)))] = rootOf(parent, n.index);
        any = true;
    }
    if (!any)
        return boxes;
    // Each group in the place of its first piece, its pieces from left to right.
    std::vector<std::vector<size_t>> groups(boxes.size());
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
            out.push_back(joined(boxes, members, ends, next, found));
    }
    return out;
}
