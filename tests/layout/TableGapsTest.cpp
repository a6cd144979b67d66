/*
 * Checks how GapTree and applyLayout group and order OCR blocks when tables are read by rows. A
 * contents table of number, heading and page columns should become one region read row by row,
 * while columns of running text and two tables side by side stay separate regions. regionsOf feeds
 * blocks through a GapTree and returns each region's texts in order. contents and textColumn build
 * synthetic layouts on a 24-pixel line pitch. The last test runs a three-column price table
 * through each applyLayout strategy and compares the resulting order and joined text.
 */
#include <gtest/gtest.h>

#include <unordered_map>

#include "LayoutTestUtil.h"
#include "layout/GapTree.h"
#include "layout/Layout.h"

namespace {

using Strings = std::vector<std::string>;
using Regions = std::vector<Strings>;

// Returns the texts of each region in the tree's order; readTablesByRows is set before sort, so
// the sort runs under the chosen mode.
Regions regionsOf(std::vector<OcrBlock> &blocks, bool tablesByRows)
{
    // Boxes are keyed by the address of each element of blocks, so the vector must not grow or
    // move while the tree looks them up; at() throws for a block the map lacks.
    std::unordered_map<OcrBlock *, Nbbox> boxes;
    std::vector<OcrBlock *> tbs;
    for (OcrBlock &b : blocks) {
        // Box entries 0, 1, 4 and 5 of the block become the Nbbox's four coordinates, in that
        // order.
        boxes[&b] = Nbbox{double(b.box[0]), double(b.box[1]), double(b.box[4]), double(b.box[5])};
        tbs.push_back(&b);
    }
    GapTree tree([&boxes](OcrBlock *tb) { return boxes.at(tb); });
    tree.readTablesByRows(tablesByRows);
    tree.sort(tbs);
    Regions regions;
    for (const auto &region : tree.getNodesTextBlocks()) {
        regions.emplace_back();
        for (OcrBlock *tb : region)
            regions.back().push_back(tb->text);
    }
    return regions;
}

// Rows of number, heading and page, 20 high, one line pitch apart; left is where the
// numbers start.
std::vector<OcrBlock> contents(int left, const std::string &tag, int rows)
{
    std::vector<OcrBlock> blocks;
    for (int i = 0; i < rows; ++i) {
        const int y = 24 * i;
        const std::string n = std::to_string(i + 1);
        blocks.push_back(blk(tag + n, left, y, left + 30, y + 20));
        // Headings end at left+170, 190 and 210 in turn, so their right edges are ragged. Pages
        // start at left+330, leaving a gap of at least 120 after a heading, against 10 between a
        // number and its heading.
        blocks.push_back(blk(tag + "heading " + n, left + 40, y, left + 170 + 20 * (i % 3), y + 20));
        blocks.push_back(blk(tag + "p" + n, left + 330, y, left + 350, y + 20));
    }
    return blocks;
}

// Justified lines of running text, 24 line heights long.
std::vector<OcrBlock> textColumn(int left, const std::string &tag, int rows)
{
    std::vector<OcrBlock> blocks;
    for (int i = 0; i < rows; ++i)
        blocks.push_back(blk(tag + std::to_string(i + 1), left, 24 * i, left + 480, 24 * i + 20));
    return blocks;
}

TEST(TableGaps, TableOfContentsIsOneRegion)
{
    std::vector<OcrBlock> blocks = contents(100, "", 4);
    // Read by columns, the wide gaps split the contents into three regions. Read by rows, the 4
    // rows of 3 blocks make one region of 12.
    EXPECT_EQ(regionsOf(blocks, false).size(), 3u);  // numbers, headings, pages
    ASSERT_EQ(regionsOf(blocks, true).size(), 1u);
    EXPECT_EQ(regionsOf(blocks, true)[0].size(), 12u);
}

TEST(TableGaps, ColumnsOfRunningTextStayColumns)
{
    std::vector<OcrBlock> blocks = textColumn(0, "L", 5);
    for (const OcrBlock &b : textColumn(520, "R", 5))
        blocks.push_back(b);
    EXPECT_EQ(regionsOf(blocks, true), (Regions{{"L1", "L2", "L3", "L4", "L5"}, {"R1", "R2", "R3", "R4", "R5"}}));

    // A table of contents in the left column, running text in the right one: the page
    // numbers close the contents' rows, they do not open the text's.
    std::vector<OcrBlock> mixed = contents(0, "", 5);
    for (const OcrBlock &b : textColumn(400, "R", 5))
        mixed.push_back(b);
    // The contents start at 0 and end at 350, and the text starts at 400. That leaves a gap of 50
    // after the page numbers, against at least 120 between headings and pages. The first region
    // holds all 5 rows of 3 blocks.
    const Regions regions = regionsOf(mixed, true);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].size(), 15u);
    EXPECT_EQ(regions[1], (Strings{"R1", "R2", "R3", "R4", "R5"}));
}

TEST(TableGaps, TwoTablesOfContentsSideBySideStayTwoColumns)
{
    // The left one's page numbers stand as close to the right one's numbers as to their
    // own headings.
    std::vector<OcrBlock> blocks = contents(0, "a", 5);
    // The left table's pages end at 350 and the right table's numbers start at 365, a gap of only
    // 15. Even so, each table must stay a region of its own, starting with its own first number.
    for (const OcrBlock &b : contents(365, "b", 5))
        blocks.push_back(b);
    const Regions regions = regionsOf(blocks, true);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].size(), 15u);
    EXPECT_EQ(regions[0].front(), "a1");
    EXPECT_EQ(regions[1].front(), "b1");
}

TEST(TableGaps, PriceTableReadsByRowsUnderTheColumnStrategies)
{
    // 名称 / 苹果 / Banana, 数量 / 12 / 7, Price / 3.50 / 1.20
    const std::vector<OcrBlock> table = {
        blk("\xE5\x90\x8D\xE7\xA7\xB0", 100, 0, 140, 20),
        blk("\xE6\x95\xB0\xE9\x87\x8F", 300, 0, 340, 20),
        blk("Price", 500, 0, 550, 20),
        blk("\xE8\x8B\xB9\xE6\x9E\x9C", 100, 30, 140, 50),
        blk("12", 310, 30, 330, 50),
        blk("3.50", 505, 30, 545, 50),
        blk("Banana", 100, 60, 160, 80),
        blk("7", 315, 60, 325, 80),
        blk("1.20", 505, 60, 545, 80),
    };
    const Strings rows = {"\xE5\x90\x8D\xE7\xA7\xB0",
                          "\xE6\x95\xB0\xE9\x87\x8F",
                          "Price",
                          "\xE8\x8B\xB9\xE6\x9E\x9C",
                          "12",
                          "3.50",
                          "Banana",
                          "7",
                          "1.20"};
    // Each strategy gets a fresh copy of table, since applyLayout works on the vector in place;
    // all three must yield row order.
    for (const std::string key : {"multi_para", "multi_line", "multi_none"}) {
        std::vector<OcrBlock> blocks = table;
        applyLayout(blocks, key);
        EXPECT_EQ(textsOf(blocks), rows) << key;
    }
    // Under multi_para the cells of a row share its line.
    std::vector<OcrBlock> rowsText = table;
    applyLayout(rowsText, "multi_para");
    EXPECT_EQ(joinedText(rowsText), "\xE5\x90\x8D\xE7\xA7\xB0 \xE6\x95\xB0\xE9\x87\x8F Price\n"
                                    "\xE8\x8B\xB9\xE6\x9E\x9C 12 3.50\nBanana 7 1.20\n");

    // Under multi_line the same row order comes out, with each cell on a line of its own.
    std::vector<OcrBlock> blocks = table;
    applyLayout(blocks, "multi_line");
    EXPECT_EQ(joinedText(blocks),
              "\xE5\x90\x8D\xE7\xA7\xB0\n\xE6\x95\xB0\xE9\x87\x8F\nPrice\n\xE8\x8B\xB9\xE6\x9E\x9C\n12\n3.50\n"
              "Banana\n7\n1.20\n");
}

}  // namespace
