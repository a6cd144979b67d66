#include "layout/TableGaps.h"

#include <algorithm>
#include <cmath>

namespace {

// Widths in line heights. A page or section number, a short table cell: below 3. A line of
// running text in a column: well above 15 even in a narrow column of a two-column page; a
// heading in a table of contents: mostly below it.
constexpr double kShortCell = 3.0;
constexpr double kRunningText = 15.0;
// Lines that fill their column from edge to edge (both edges within a quarter line height,
// in three rows of four: last lines of paragraphs end short) are running text once they
// are this long; a column of equally long table labels ("主流系统", "软件类型") or of
// ratings stays below it.
constexpr double kFilledColumn = 5.0;
constexpr double kFilledEdge = 0.25;
constexpr double kFilledShare = 0.75;
// Rows merged across dropped gaps on both sides of a gap, each at least this long: two
// tables side by side, such as the two columns of a table of contents.
constexpr double kMergedColumn = 10.0;
// An item whose left edge lies this close to a gap's left edge still belongs left of it.
constexpr double kCellEpsilon = 0.0001;

// The blocks of one row between two neighbouring kept gaps, measured in the height of the
// row's lines (the median block height of the whole row, so that a cell of short glyphs
// such as stars or digits is measured against the text beside it). A cell is merged when a
// dropped gap ran through it.
struct CellRow {
    double x0 = 0.0;
    double x1 = 0.0;
    double height = 0.0;
    bool empty = true;
    bool merged = false;
};

enum class Kind { Text, Short, Other };

struct Side {
    Kind kind = Kind::Short;
    // Mostly merged rows, long enough to be a table of their own.
    bool mergedColumn = false;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    return v[mid];
}

// What the cells on one side of a gap, one per row, hold.
Side classify(const std::vector<CellRow> &cells)
{
    std::vector<double> widths, heights, lefts, rights;
    size_t merged = 0;
    for (const CellRow &c : cells) {
        if (c.height <= 0.0)
            continue;
        widths.push_back((c.x1 - c.x0) / c.height);
        heights.push_back(c.height);
        lefts.push_back(c.x0);
        rights.push_back(c.x1);
        if (c.merged)
            ++merged;
    }
    Side side;
    // Nothing to judge by (blocks without height): the gap is no evidence of a column.
    if (widths.empty())
        return side;
    const double width = median(widths);
    // Rows merged across table gaps are as wide as the table, not running text.
    if (2 * merged > widths.size()) {
        side.kind = width < kShortCell ? Kind::Short : Kind::Other;
        side.mergedColumn = width >= kMergedColumn;
        return side;
    }
    if (width >= kRunningText) {
        side.kind = Kind::Text;
        return side;
    }
    if (width < kShortCell) {
        side.kind = Kind::Short;
        return side;
    }
    side.kind = Kind::Other;
    if (widths.size() >= 2 && width >= kFilledColumn) {
        const double tol = kFilledEdge * median(heights);
        const double left = median(lefts);
        const double right = median(rights);
        size_t filled = 0;
        for (size_t i = 0; i < lefts.size(); ++i) {
            if (std::fabs(lefts[i] - left) <= tol && std::fabs(rights[i] - right) <= tol)
                ++filled;
        }
        if (static_cast<double>(filled) >= kFilledShare * static_cast<double>(widths.size()))
            side.kind = Kind::Text;
    }
    return side;
}

// The side cells of every gap, row by row, with the gaps kept so far.
void sideCells(const std::vector<std::vector<GapTreeItem>> &rows, const std::vector<GapRecord> &gaps,
               const std::vector<GapRecord> &dropped, std::vector<std::vector<CellRow>> &leftCells,
               std::vector<std::vector<CellRow>> &rightCells)
{
    leftCells.assign(gaps.size(), {});
    rightCells.assign(gaps.size(), {});
    for (size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r);
        std::vector<size_t> present;
        for (size_t g = 0; g < gaps.size(); ++g) {
            if (gaps[g].startRow <= row && row <= gaps[g].endRow)
                present.push_back(g);
        }
        if (present.size() < 3)
            continue;
        std::vector<double> heights;
        for (const GapTreeItem &item : rows[r])
            heights.push_back(item.bbox.y1 - item.bbox.y0);
        const double lineHeight = median(heights);
        std::vector<CellRow> cells(present.size() - 1);
        for (const GapRecord &d : dropped) {
            if (d.startRow > row || row > d.endRow)
                continue;
            for (size_t k = 0; k + 1 < present.size(); ++k) {
                if (gaps[present[k]].left < d.left && d.left < gaps[present[k + 1]].left)
                    cells[k].merged = true;
            }
        }
        size_t j = 0;
        for (const GapTreeItem &item : rows[r]) {
            while (j + 2 < present.size() && gaps[present[j + 1]].left < item.bbox.x0 + kCellEpsilon)
                ++j;
            CellRow &c = cells[j];
            if (c.empty) {
                c.x0 = item.bbox.x0;
                c.x1 = item.bbox.x1;
                c.empty = false;
            }
            c.x0 = std::min(c.x0, item.bbox.x0);
            c.x1 = std::max(c.x1, item.bbox.x1);
            c.height = lineHeight;
        }
        for (size_t k = 1; k + 1 < present.size(); ++k) {
            if (!cells[k - 1].empty)
                leftCells[present[k]].push_back(cells[k - 1]);
            if (!cells[k].empty)
                rightCells[present[k]].push_back(cells[k]);
        }
    }
}

}  // namespace

std::vector<GapRecord> keepColumnGaps(const std::vector<std::vector<GapTreeItem>> &rows, std::vector<GapRecord> gaps)
{
    std::vector<GapRecord> dropped;
    std::vector<std::vector<CellRow>> leftCells, rightCells;
    while (gaps.size() > 2) {
        sideCells(rows, gaps, dropped, leftCells, rightCells);

        // Gaps between table cells go together. A gap between a very short cell (a number)
        // and another very short cell or a merged table waits: which neighbour such a cell
        // belongs to shows only once the cells around it have merged. When nothing else
        // goes, the narrowest waiting gap goes alone.
        std::vector<char> drop(gaps.size(), 0);
        bool batch = false;
        size_t waiting = 0;
        for (size_t g = 1; g + 1 < gaps.size(); ++g) {
            const Side left = classify(leftCells[g]);
            const Side right = classify(rightCells[g]);
            if (left.kind == Kind::Text || right.kind == Kind::Text)
                continue;
            if (left.mergedColumn && right.mergedColumn)
                continue;
            const bool wait = (left.kind == Kind::Short && (right.kind == Kind::Short || right.mergedColumn)) ||
                              (right.kind == Kind::Short && left.mergedColumn);
            if (!wait) {
                drop[g] = 1;
                batch = true;
            } else if (waiting == 0 || gaps[g].right - gaps[g].left < gaps[waiting].right - gaps[waiting].left) {
                waiting = g;
            }
        }
        if (!batch) {
            if (waiting == 0)
                break;
            drop[waiting] = 1;
        }
        std::vector<GapRecord> kept;
        kept.reserve(gaps.size());
        for (size_t g = 0; g < gaps.size(); ++g) {
            if (drop[g])
                dropped.push_back(gaps[g]);
            else
                kept.push_back(gaps[g]);
        }
        gaps = std::move(kept);
    }
    return gaps;
}
