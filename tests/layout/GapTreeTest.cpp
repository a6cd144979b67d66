#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>

#include "LayoutTestUtil.h"
#include "layout/GapTree.h"
#include "layout/LinePreprocess.h"

namespace {

// Runs the tree over the blocks' own upright boxes.
struct TreeRun {
    std::vector<std::string> sorted;
    std::vector<std::vector<std::string>> regions;
};

TreeRun runTree(std::vector<OcrBlock> &blocks)
{
    std::unordered_map<OcrBlock *, Nbbox> boxes;
    std::vector<OcrBlock *> tbs;
    for (OcrBlock &b : blocks) {
        boxes[&b] = Nbbox{double(b.box[0]), double(b.box[1]), double(b.box[4]), double(b.box[5])};
        tbs.push_back(&b);
    }
    GapTree tree([&boxes](OcrBlock *tb) { return boxes.at(tb); });
    TreeRun run;
    for (OcrBlock *tb : tree.sort(tbs))
        run.sorted.push_back(tb->text);
    for (const auto &region : tree.getNodesTextBlocks()) {
        run.regions.emplace_back();
        for (OcrBlock *tb : region)
            run.regions.back().push_back(tb->text);
    }
    return run;
}

using Strings = std::vector<std::string>;

TEST(GapTree, TitleTwoColumnsAndFooter)
{
    std::vector<OcrBlock> blocks = {
        blk("right 2", 200, 50, 300, 65), blk("left 1", 0, 30, 100, 45), blk("title", 0, 0, 300, 20),
        blk("right 1", 200, 30, 300, 45), blk("left 2", 0, 50, 100, 65),
    };
    TreeRun run = runTree(blocks);
    EXPECT_EQ(run.sorted, (Strings{"title", "left 1", "left 2", "right 1", "right 2"}));
    EXPECT_EQ(run.regions, (std::vector<Strings>{{"title"}, {"left 1", "left 2"}, {"right 1", "right 2"}}));

    blocks.push_back(blk("footer", 0, 80, 300, 95));
    run = runTree(blocks);
    EXPECT_EQ(run.sorted, (Strings{"title", "left 1", "left 2", "right 1", "right 2", "footer"}));
    EXPECT_EQ(run.regions.back(), Strings{"footer"});
}

TEST(GapTree, SmallCases)
{
    std::vector<OcrBlock> one = {blk("only", 5, 5, 50, 20)};
    TreeRun run = runTree(one);
    EXPECT_EQ(run.sorted, Strings{"only"});
    EXPECT_EQ(run.regions, std::vector<Strings>{{"only"}});

    std::vector<OcrBlock> apart = {blk("b", 200, 0, 300, 20), blk("a", 0, 0, 100, 20)};
    run = runTree(apart);
    EXPECT_EQ(run.regions, (std::vector<Strings>{{"a"}, {"b"}}));

    // Touching x ranges (first x1 equal to second x0) leave no gap between the blocks.
    std::vector<OcrBlock> touching = {blk("a", 0, 0, 100, 20), blk("b", 100, 0, 200, 20)};
    run = runTree(touching);
    EXPECT_EQ(run.regions.size(), 1u);
    EXPECT_EQ(run.regions[0].size(), 2u);
}

TEST(GapTree, RowLimitIsTheOpeningBlocksBottom)
{
    // "b" starts exactly at the row limit and joins the row, so the gap [100, 200] runs down
    // beside "a" and "b" stays in its own column; "c" starts below and opens a new row.
    std::vector<OcrBlock> blocks = {blk("a", 0, 0, 100, 20), blk("b", 200, 20, 300, 40), blk("c", 0, 41, 300, 60)};
    TreeRun run = runTree(blocks);
    EXPECT_EQ(run.sorted, (Strings{"a", "b", "c"}));
    EXPECT_EQ(run.regions, (std::vector<Strings>{{"a"}, {"b"}, {"c"}}));
}

TEST(GapTree, ColumnStaysOpenThroughRowsWithoutItsBlocks)
{
    std::vector<OcrBlock> blocks = {
        blk("L1", 0, 0, 100, 20),  blk("R1", 200, 0, 300, 20),  blk("R2", 200, 30, 300, 50),
        blk("L3", 0, 60, 100, 80), blk("R3", 200, 60, 300, 80),
    };
    TreeRun run = runTree(blocks);
    EXPECT_EQ(run.regions, (std::vector<Strings>{{"L1", "L3"}, {"R1", "R2", "R3"}}));
}

TEST(GapTree, EmptyInputGivesEmptyResult)
{
    GapTree tree([](OcrBlock *) { return Nbbox{}; });
    EXPECT_TRUE(tree.sort({}).empty());
    EXPECT_TRUE(tree.getNodesTextBlocks().empty());
}

TEST(GapTree, NegativeCoordinatesFindColumns)
{
    // Everything lies left of x = -1; the right page edge must still be found.
    std::vector<OcrBlock> blocks = {blk("l1", -900, 0, -700, 20), blk("r1", -500, 0, -300, 20),
                                    blk("l2", -900, 30, -700, 50), blk("r2", -500, 30, -300, 50)};
    TreeRun run = runTree(blocks);
    EXPECT_EQ(run.regions, (std::vector<Strings>{{"l1", "l2"}, {"r1", "r2"}}));
}

TEST(GapTree, DegenerateItemsAreEachPlacedOnce)
{
    // A zero-width block at the far right edge finds no cell before the last gap.
    std::vector<OcrBlock> blocks = {blk("a", 0, 0, 100, 20), blk("edge", 100, 5, 100, 15), blk("dot", 50, 50, 50, 50),
                                    blk("dup", 0, 0, 100, 20)};
    TreeRun run = runTree(blocks);
    Strings sorted = run.sorted;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Strings{"a", "dot", "dup", "edge"}));
    size_t inRegions = 0;
    for (const auto &r : run.regions)
        inRegions += r.size();
    EXPECT_EQ(inRegions, 4u);
}

}  // namespace
