#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/OcrBlock.h"
#include "layout/GapRows.h"
#include "layout/Nbbox.h"

// A cell: the space between two gaps, alive for as many consecutive rows as the same two
// gaps bound it with no new gap inside.
struct GapTreeNode {
    double left = 0.0;
    double right = 0.0;
    int startRow = 0;
    int endRow = 0;
    std::vector<GapTreeItem> items;
    std::vector<GapTreeNode *> children;
};

// Finds the columns of a page from the vertical strips of white space running down through
// consecutive rows of blocks. Each cell hangs under the most recently ended cell above it,
// so a pre-order walk reads a spanning heading first, then the columns left to right, each
// top to bottom, then text spanning the columns again.
// One object serves one sort: construct, sort once, then ask for the regions.
class GapTree {
public:
    explicit GapTree(std::function<Nbbox(OcrBlock *)> get_bbox);

    // When on, only gaps beside running text count as column gaps (see keepColumnGaps), so
    // that tables and tables of contents are read row by row. Off unless set.
    void readTablesByRows(bool on) { tablesByRows_ = on; }

    // Every input block once, in reading order. Empty input gives an empty result.
    std::vector<OcrBlock *> sort(const std::vector<OcrBlock *> &textBlocks);
    // The blocks of every cell that holds any, in reading order of the cells.
    std::vector<std::vector<OcrBlock *>> getNodesTextBlocks() const;

private:
    std::vector<GapTreeItem> makeItems(const std::vector<OcrBlock *> &textBlocks);
    void buildTree();
    GapTreeNode *newNode();
    void preorder();

    std::function<Nbbox(OcrBlock *)> get_bbox;
    std::vector<std::vector<GapTreeItem>> rows_;
    std::vector<GapRecord> gaps_;
    std::vector<GapTreeNode *> order;
    std::vector<std::unique_ptr<GapTreeNode>> nodePool;
    double pageLeft_ = 0.0;
    double pageRight_ = 0.0;
    bool tablesByRows_ = false;
};
