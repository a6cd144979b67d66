/*
 * Puts blocks into reading order by column structure. sort groups the boxes into rows, finds the
 * white strips between boxes in each row, and carries each strip down the rows while later rows
 * keep some white space overlapping it. buildTree cuts every row into cells between adjacent
 * strips and merges cells that the same strips bound in consecutive rows. It hangs each finished
 * cell under a cell that ended above it, and preorder walks that tree from the root. All nodes
 * live in nodePool; the tree and order hold raw pointers into it, valid until the next sort.
 */
#include "layout/GapTree.h"

#include "layout/TableGaps.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// An item whose left edge lies this close to a gap's left edge still belongs left of it.
constexpr double kCellEpsilon = 0.0001;

void appendNodeBlocks(const GapTreeNode &node, std::vector<OcrBlock *> &out)
{
    for (const GapTreeItem &item : node.items)
        out.push_back(item.tb);
}

std::vector<OcrBlock *> collectNodeBlocks(const std::vector<GapTreeNode *> &nodes)
{
    std::vector<OcrBlock *> out;
    for (const GapTreeNode *node : nodes)
        appendNodeBlocks(*node, out);
    return out;
}

}  // namespace

GapTree::GapTree(std::function<Nbbox(OcrBlock *)> get_bbox) : get_bbox(std::move(get_bbox)) {}

// The unique_ptr keeps each node at a fixed address while the pool grows, so pointers in children,
// known and order stay valid until the next sort clears the pool.
GapTreeNode *GapTree::newNode()
{
    nodePool.push_back(std::make_unique<GapTreeNode>());
    return nodePool.back().get();
}

std::vector<GapTreeItem> GapTree::makeItems(const std::vector<OcrBlock *> &textBlocks)
{
    std::vector<GapTreeItem> items;
    items.reserve(textBlocks.size());
    pageLeft_ = std::numeric_limits<double>::infinity();
    // Coordinates can be negative (boxes reaching past the image), so the right edge
    // starts below any of them.
    pageRight_ = -std::numeric_limits<double>::infinity();
    for (OcrBlock *tb : textBlocks) {
        GapTreeItem item;
        item.bbox = get_bbox(tb);
        item.tb = tb;
        pageLeft_ = std::min(pageLeft_, item.bbox.x0);
        pageRight_ = std::max(pageRight_, item.bbox.x1);
        items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const GapTreeItem &a, const GapTreeItem &b) { return a.bbox.y0 < b.bbox.y0; });
    return items;
}

std::vector<OcrBlock *> GapTree::sort(const std::vector<OcrBlock *> &textBlocks)
{
    rows_.clear();
    gaps_.clear();
    order.clear();
    nodePool.clear();
    // Returning here also keeps buildTree from running, since it reads gaps_.front() and needs at
    // least one gap.
    if (textBlocks.empty())
        return {};

    const std::vector<GapTreeItem> items = makeItems(textBlocks);

    // Rows: an item opens a row whose limit is its own bottom; later items join while
    // they start at or above that limit.
    for (size_t i = 0; i < items.size();) {
        // The limit is fixed by the row's first item and never grows. Example: first item spans y
        // 10 to 30; an item starting at 25 joins, but one starting at 31 opens the next row even
        // if the joined item reaches 50.
        const double limit = items[i].bbox.y1;
        std::vector<GapTreeItem> row;
        row.push_back(items[i]);
        ++i;
        while (i < items.size() && items[i].bbox.y0 <= limit) {
            row.push_back(items[i]);
            ++i;
        }
        std::stable_sort(row.begin(), row.end(), [](const GapTreeItem &a, const GapTreeItem &b) {
            if (a.bbox.x0 != b.bbox.x0)
                return a.bbox.x0 < b.bbox.x0;
            return a.bbox.x1 < b.bbox.x1;
        });
        rows_.push_back(std::move(row));
    }

    // Gaps carried down the rows: a gap lives on as long as every further row leaves some
    // white space overlapping (or touching) it.
    std::vector<GapRecord> open;
    std::vector<GapRecord> closed;
    for (size_t r = 0; r < rows_.size(); ++r) {
        const int row = static_cast<int>(r);
        std::vector<GapRecord> own;
        // t is the right end of the stretch covered so far; starting one unit left of the page
        // makes every row open with a left-margin gap. Example with pageLeft_ 10 and items
        // [10,50], [40,60], [70,90]: the gaps are [9,10] and [60,70], and the item at 40 opens
        // none because it starts under cover. Touching items open no gap.
        double t = pageLeft_ - 1.0;
        for (const GapTreeItem &item : rows_[r]) {
            if (item.bbox.x0 > t)
                own.push_back({t, item.bbox.x0, row, row});
            t = std::max(t, item.bbox.x1);
        }
        // t never passes pageRight_, so this right-margin gap is at least one unit wide and every
        // row has at least two gaps.
        own.push_back({t, pageRight_ + 1.0, row, row});

        std::vector<GapRecord> next;
        std::vector<char> openMatched(open.size(), 0);
        std::vector<char> ownMatched(own.size(), 0);
        // Each overlapping or touching pair yields their intersection, which keeps the older gap's
        // start row; an open gap meeting two gaps of this row splits in two. The end row stays 0
        // until the gap closes.
        for (size_t o = 0; o < open.size(); ++o) {
            for (size_t g = 0; g < own.size(); ++g) {
                const double a = std::max(open[o].left, own[g].left);
                const double b = std::min(open[o].right, own[g].right);
                if (b >= a) {
                    next.push_back({a, b, open[o].startRow, 0});
                    openMatched[o] = 1;
                    ownMatched[g] = 1;
                }
            }
        }
        for (size_t g = 0; g < own.size(); ++g) {
            if (!ownMatched[g])
                next.push_back(own[g]);
        }
        // An open gap that no white space of this row meets ended at the row before.
        for (size_t o = 0; o < open.size(); ++o) {
            if (!openMatched[o]) {
                GapRecord gap = open[o];
                gap.endRow = row - 1;
                closed.push_back(gap);
            }
        }
        open = std::move(next);
    }
    for (GapRecord &gap : open) {
        gap.endRow = static_cast<int>(rows_.size()) - 1;
        closed.push_back(gap);
    }
    // Left to right, so the per-row lists built from it in buildTree are left to right as well.
    std::stable_sort(closed.begin(), closed.end(),
                     [](const GapRecord &a, const GapRecord &b) { return a.left < b.left; });
    if (tablesByRows_)
        closed = keepColumnGaps(rows_, std::move(closed));
    gaps_ = std::move(closed);

    buildTree();
    preorder();
    return collectNodeBlocks(order);
}

void GapTree::buildTree()
{
    const size_t rowCount = rows_.size();
    std::vector<std::vector<GapRecord>> rowGaps(rowCount);
    for (const GapRecord &gap : gaps_) {
        for (int r = std::max(gap.startRow, 0); r <= gap.endRow && r < static_cast<int>(rowCount); ++r)
            rowGaps[static_cast<size_t>(r)].push_back(gap);
    }

    // The root is the pool's first node, where preorder starts. Its rows of -1 put it above every
    // row, so it passes the end-row test in close for any cell.
    GapTreeNode *root = newNode();
    root->left = gaps_.front().left - 1.0;
    root->right = gaps_.back().right + 1.0;
    root->startRow = -1;
    root->endRow = -1;
    std::vector<GapTreeNode *> known{root};
    std::vector<GapTreeNode *> open;

    // A closing cell hangs under the most recently ended known cell whose x range holds
    // the cell's right edge.
    auto close = [&known, root](GapTreeNode *c) {
        GapTreeNode *parent = nullptr;
        const double probe = c->right - 2.0;
        for (GapTreeNode *v : known) {
            if (!(v->left <= probe && probe <= v->right + kCellEpsilon && v->endRow < c->startRow))
                continue;
            if (!parent || v->endRow > parent->endRow || (v->endRow == parent->endRow && v->right > parent->right))
                parent = v;
        }
        // The root spans the whole page, so this only guards against rounding at extreme
        // coordinates.
        if (!parent)
            parent = root;
        parent->children.push_back(c);
        known.push_back(c);
    };

    for (size_t r = 0; r < rowCount; ++r) {
        const std::vector<GapRecord> &gaps = rowGaps[r];
        const int row = static_cast<int>(r);

        std::vector<GapTreeNode *> stillOpen;
        // The cell continues only if one gap ends exactly at its left, one starts exactly at its
        // right and no gap edge lies strictly between. Exact comparison works because cell edges
        // are copied from gap edges. A continued cell takes the row even when none of the row's
        // items falls in it.
        for (GapTreeNode *c : open) {
            bool leftBound = false;
            bool rightBound = false;
            bool split = false;
            for (const GapRecord &g : gaps) {
                if (g.right == c->left)
                    leftBound = true;
                if (g.left == c->right)
                    rightBound = true;
                if ((g.left > c->left && g.left < c->right) || (g.right > c->left && g.right < c->right))
                    split = true;
            }
            if (leftBound && rightBound && !split) {
                c->endRow = row;
                stillOpen.push_back(c);
            } else {
                close(c);
            }
        }
        open = std::move(stillOpen);

        // Every row has its left and right margin gaps, so a row always has at least two.
        size_t j = 0;
        // j only moves right, as items arrive left to right, and it stops before the first later
        // gap starting at or right of the item's left edge. Example: gaps [9,10], [60,70],
        // [90,201]; an item at 70 gets cell [70,90], and an item at 10 gets [10,60].
        for (const GapTreeItem &item : rows_[r]) {
            double cellLeft = root->left;
            double cellRight = root->right;
            if (gaps.size() >= 2) {
                while (j + 2 < gaps.size() && gaps[j + 1].left < item.bbox.x0 + kCellEpsilon)
                    ++j;
                cellLeft = gaps[j].right;
                cellRight = gaps[j + 1].left;
            }
            GapTreeNode *cell = nullptr;
            // An open cell with exactly these bounds, whether continued or opened earlier in this
            // row, takes the item, so one cell collects all of its items.
            for (GapTreeNode *c : open) {
                if (c->left == cellLeft && c->right == cellRight) {
                    cell = c;
                    break;
                }
            }
            if (!cell) {
                cell = newNode();
                cell->left = cellLeft;
                cell->right = cellRight;
                cell->startRow = row;
                cell->endRow = row;
                open.push_back(cell);
            }
            cell->items.push_back(item);
        }
    }
    for (GapTreeNode *c : open)
        close(c);

    // Sorting children by left edge makes preorder read columns left to right. Sorting items by
    // top makes each cell read top to bottom.
    for (GapTreeNode *node : known) {
        std::stable_sort(node->children.begin(), node->children.end(),
                         [](const GapTreeNode *a, const GapTreeNode *b) { return a->left < b->left; });
        std::stable_sort(node->items.begin(), node->items.end(),
                         [](const GapTreeItem &a, const GapTreeItem &b) { return a.bbox.y0 < b.bbox.y0; });
    }
}

void GapTree::preorder()
{
    order.clear();
    if (nodePool.empty())
        return;
    // Children are pushed in reverse so the leftmost pops first; each node thus comes before its
    // subtrees, which follow left to right.
    std::vector<GapTreeNode *> stack{nodePool.front().get()};
    while (!stack.empty()) {
        GapTreeNode *node = stack.back();
        stack.pop_back();
        order.push_back(node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(*it);
    }
}

std::vector<std::vector<OcrBlock *>> GapTree::getNodesTextBlocks() const
{
    std::vector<std::vector<OcrBlock *>> regions;
    for (const GapTreeNode *node : order) {
        if (node->items.empty())
            continue;
        regions.emplace_back();
        appendNodeBlocks(*node, regions.back());
    }
    return regions;
}
