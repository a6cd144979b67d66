#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "LayoutTestUtil.h"
#include "layout/FineSort.h"

namespace {

using Strings = std::vector<std::string>;

const FineSortParams kParams{0.3, 0.1, 10.0, 0.15, true, true};

Strings sortTexts(std::vector<OcrBlock> &blocks)
{
    std::unordered_map<OcrBlock *, Nbbox> nbMap;
    std::vector<OcrBlock *> region;
    for (OcrBlock &b : blocks) {
        nbMap[&b] = Nbbox{double(b.box[0]), double(b.box[1]), double(b.box[4]), double(b.box[5])};
        region.push_back(&b);
    }
    Strings out;
    for (OcrBlock *tb : FineSort::sortRegion(region, nbMap, kParams))
        out.push_back(tb->text);
    return out;
}

TEST(FineSort, SideBySideThenBelow)
{
    // Given as Q, P, W: P and Q share a line, W spans both below.
    std::vector<OcrBlock> blocks = {blk("QQQQQ", 60, 0, 110, 20), blk("PPPPP", 0, 0, 50, 20),
                                    blk("WWWWW", 0, 30, 110, 50)};
    EXPECT_EQ(sortTexts(blocks), (Strings{"PPPPP", "QQQQQ", "WWWWW"}));
}

TEST(FineSort, SmallRegionsComeBackUnchanged)
{
    std::unordered_map<OcrBlock *, Nbbox> nbMap;
    EXPECT_TRUE(FineSort::sortRegion({}, nbMap, kParams).empty());
    OcrBlock only = blk("x", 0, 0, 1, 1);
    // A single block is not even looked up.
    EXPECT_EQ(FineSort::sortRegion({&only}, nbMap, kParams), std::vector<OcrBlock *>{&only});
}

TEST(FineSort, MissingBoxThrowsOutOfRange)
{
    OcrBlock a = blk("a", 0, 0, 10, 10), b = blk("b", 0, 20, 10, 30);
    std::unordered_map<OcrBlock *, Nbbox> nbMap{{&a, Nbbox{0, 0, 10, 10}}};
    EXPECT_THROW(FineSort::sortRegion({&a, &b}, nbMap, kParams), std::out_of_range);
}

TEST(FineSort, LinesOfAColumnFollowEachOther)
{
    // One line pitch (1.2 heights) apart, then a smaller line one unit below.
    std::vector<OcrBlock> blocks = {
        blk("third", 0, 45, 200, 55),
        blk("first", 0, 0, 200, 20),
        blk("second", 0, 24, 200, 44),
    };
    EXPECT_EQ(sortTexts(blocks), (Strings{"first", "second", "third"}));
}

TEST(FineSort, FreeBlockAboveAndBesideUndoesTheLink)
{
    // P -> W would pass the line-pitch test, but the free block I lies right of P and
    // above W, so W may not follow P directly: P, I, W.
    std::vector<OcrBlock> blocks = {blk("PPPPP", 0, 0, 100, 20), blk("WWWWW", 0, 24, 140, 44),
                                    blk("IIIII", 105, 0, 200, 20)};
    EXPECT_EQ(sortTexts(blocks), (Strings{"PPPPP", "IIIII", "WWWWW"}));
}

TEST(FineSort, ZeroHeightDuplicatesDoNotFormALoop)
{
    // A and B lie on top of each other with no height: each meets the vertical link test
    // for the other. Every block must still come out exactly once.
    std::vector<OcrBlock> blocks = {blk("S", 0, 0, 100, 5), blk("A", 0, 50, 100, 50), blk("B", 0, 50, 100, 50)};
    Strings out = sortTexts(blocks);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "S");
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (Strings{"A", "B", "S"}));

    std::vector<OcrBlock> dots;
    for (int i = 0; i < 6; ++i)
        dots.push_back(blk("d" + std::to_string(i), 7, 7, 7, 7));
    dots.push_back(blk("wide", 0, 7, 100, 7));
    Strings dotOut = sortTexts(dots);
    std::sort(dotOut.begin(), dotOut.end());
    EXPECT_EQ(dotOut, (Strings{"d0", "d1", "d2", "d3", "d4", "d5", "wide"}));
}

TEST(FineSort, PositionComparison)
{
    FineSortItem a, b;
    a.x0 = 0, a.y0 = 0, a.x1 = 10, a.y1 = 10;
    b.x0 = 20, b.y0 = 2, b.x1 = 30, b.y1 = 12;
    EXPECT_LT(comparePosition(a, b), 0);  // same line: by left edge
    b.x0 = 5, b.y0 = 20, b.x1 = 15, b.y1 = 30;
    EXPECT_LT(comparePosition(a, b), 0);  // same column: by top
    EXPECT_GT(comparePosition(b, a), 0);
    // A line further right and higher up comes first, however far right it lies.
    b.x0 = 300, b.y0 = -30, b.x1 = 400, b.y1 = -20;
    EXPECT_GT(comparePosition(a, b), 0);
    // Boxes overlapping by less than half the lower one's height stand on two lines.
    b.x0 = -20, b.y0 = 6, b.x1 = 10, b.y1 = 20;
    EXPECT_LT(comparePosition(a, b), 0);
    b.y0 = 4;
    EXPECT_GT(comparePosition(a, b), 0);
    EXPECT_DOUBLE_EQ(overlapRatio(0, 10, 10, 20), 0.0);
    EXPECT_DOUBLE_EQ(overlapRatio(0, 10, 5, 20), 5.0 / 15.0);
    EXPECT_DOUBLE_EQ(overlapRatio(3, 3, 3, 3), 0.0);
}

TEST(FineSort, GrownBoxesOfNeighbouringLinesStillReadDownwards)
{
    // Boxes grown past their glyphs overlap the next line's box by a few pixels; the first
    // line is indented, the others start further left.
    std::vector<OcrBlock> blocks = {
        blk("sets, it was clear", 20, 234, 900, 271),
        blk("With the advent of TeX 3", 60, 214, 900, 242),
        blk("that the encodings", 20, 262, 900, 298),
        blk("were here to stay.", 20, 290, 400, 318),
    };
    EXPECT_EQ(sortTexts(blocks),
              (Strings{"With the advent of TeX 3", "sets, it was clear", "that the encodings", "were here to stay."}));
}

TEST(FineSort, RowsOfATableOfContentsStayRows)
{
    // Headings one line pitch apart would chain down the page, passing the page number
    // beside each of them.
    std::vector<OcrBlock> blocks;
    for (int i = 0; i < 4; ++i) {
        const int y = 100 + 24 * i;
        const std::string n = std::to_string(i + 1);
        blocks.push_back(blk("page " + n, 960, y, 980, y + 20));
        blocks.push_back(blk("heading " + n, 330, y, 620 + 10 * i, y + 20));
        blocks.push_back(blk("2." + n, 290, y, 322, y + 20));
    }
    EXPECT_EQ(sortTexts(blocks), (Strings{"2.1", "heading 1", "page 1", "2.2", "heading 2", "page 2", "2.3",
                                          "heading 3", "page 3", "2.4", "heading 4", "page 4"}));
}

}  // namespace
