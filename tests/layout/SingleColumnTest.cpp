/*
 * Tests the single-column building blocks (line grouping, line merging and indentation) and runs
 * the single_none, single_line and single_code strategies end to end. recordsOf pairs each block
 * with an Nbbox read from its top-left and bottom-right corners, so these tests rely on blk's
 * upright corner order. The checks cover when blocks share a line and which separator joins them,
 * how gaps and indents turn into spaces, and that the space count stays bounded by kMaxSpaceSteps
 * for degenerate heights and huge spans. Several cases feed blocks out of reading order to show
 * that the strategies sort them.
 */
#include <gtest/gtest.h>

#include "LayoutTestUtil.h"
#include "layout/Layout.h"
#include "layout/SingleColumn.h"

namespace {

using Strings = std::vector<std::string>;

// Each record points into blocks, so that vector must outlive the records and must not reallocate.
std::vector<BlockBox> recordsOf(std::vector<OcrBlock> &blocks)
{
    std::vector<BlockBox> records;
    for (OcrBlock &b : blocks)
        records.push_back({&b, Nbbox{double(b.box[0]), double(b.box[1]), double(b.box[4]), double(b.box[5])}});
    return records;
}

std::vector<Strings> lineTexts(const std::vector<std::vector<BlockBox>> &lines)
{
    std::vector<Strings> out;
    for (const auto &line : lines) {
        out.emplace_back();
        for (const BlockBox &r : line)
            out.back().push_back(r.tb->text);
    }
    return out;
}

TEST(GroupLines, WideGapGivesASpaceNarrowGapTheJoiningRule)
{
    std::vector<OcrBlock> wide = {blk("\xE4\xB8\xAD", 0, 100, 100, 120), blk("\xE6\x96\x87", 150, 104, 250, 124)};
    auto lines = groupLines(recordsOf(wide));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(endsOf(wide), (Strings{" ", "\n"}));  // gap 50 > 0.75 * (20 + 20)

    // A gap of 10 is under the 30 limit, so the joining rule decides, and two Han characters join
    // with no separator.
    std::vector<OcrBlock> han = {blk("\xE4\xB8\xAD", 0, 100, 100, 120), blk("\xE6\x96\x87", 110, 104, 210, 124)};
    groupLines(recordsOf(han));
    EXPECT_EQ(endsOf(han), (Strings{"", "\n"}));

    // The same narrow gap between Latin letters still gives a space under the joining rule.
    std::vector<OcrBlock> latin = {blk("ab", 0, 100, 100, 120), blk("cd", 110, 104, 210, 124)};
    groupLines(recordsOf(latin));
    EXPECT_EQ(endsOf(latin), (Strings{" ", "\n"}));
}

TEST(GroupLines, HeightAndOverlapSplitLines)
{
    std::vector<OcrBlock> heights = {blk("tall", 0, 0, 100, 20), blk("small", 110, 0, 150, 9)};
    EXPECT_EQ(groupLines(recordsOf(heights)).size(), 2u);  // |20 - 9| > 0.5 * 9

    // "back" starts more than one line height left of the line's right end.
    std::vector<OcrBlock> overlap = {blk("long", 0, 0, 300, 20), blk("back", 250, 2, 400, 22)};
    // back's left edge at 250 is 50 left of long's right end at 300, which is more than the line
    // height of 20.
    EXPECT_EQ(groupLines(recordsOf(overlap)).size(), 2u);
}

TEST(GroupLines, LinesWithEqualTopsKeepLeftToRight)
{
    // Same top, heights too different to share a line: the one opened first (further left)
    // comes first.
    std::vector<OcrBlock> blocks = {blk("right", 300, 10, 400, 20), blk("left", 0, 10, 100, 40)};
    EXPECT_EQ(lineTexts(groupLines(recordsOf(blocks))), (std::vector<Strings>{{"left"}, {"right"}}));
}

TEST(SingleNone, ChinesePageReadsAsOneText)
{
    // The blocks are given out of reading order, and the strategy sorts them by top first.
    std::vector<OcrBlock> blocks = {blk("\xE7\xAC\xAC\xE4\xB8\x89", 0, 60, 200, 80),
                                    blk("\xE7\xAC\xAC\xE4\xB8\x80", 0, 0, 200, 20),
                                    blk("\xE7\xAC\xAC\xE4\xBA\x8C", 0, 30, 200, 50)};
    applyLayout(blocks, "single_none");
    EXPECT_EQ(joinedText(blocks),
              "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAC\xAC\xE4\xBA\x8C\xE7\xAC\xAC\xE4\xB8\x89\n");  // 第一第二第三
    // Han texts join with no separator, and only the last block ends the text with "\n".
    EXPECT_EQ(endsOf(blocks), (Strings{"", "", "\n"}));
}

TEST(MergeLine, GapsBecomeTwoSpacesPerLineHeight)
{
    std::vector<OcrBlock> blocks = {blk("int", 10, 0, 40, 20), blk("x;", 70, 0, 90, 20)};
    blocks[0].score = 0.5f;
    blocks[1].score = 1.0f;
    const OcrBlock merged = mergeLine(recordsOf(blocks));
    // Each step adds two spaces, so 2 steps give the four spaces between "int" and "x;".
    EXPECT_EQ(merged.text, "int    x;");  // (70 - 40) / 20 = 1.5 rounds to 2 steps
    // The merged box runs from the first block's left edge to the last block's right edge.
    EXPECT_EQ(merged.box, (std::vector<int>{10, 0, 90, 0, 90, 20, 10, 20}));
    // This is the plain mean (0.5 + 1.0) / 2; weighting by width would give 0.7.
    EXPECT_FLOAT_EQ(merged.score, 0.75f);
    EXPECT_EQ(merged.end, "\n");

    std::vector<OcrBlock> one = {blk("alone", 3, 4, 50, 24)};
    one[0].end = " ";
    // Even a one-block line is rebuilt with "\n" as its end, replacing the " " it had.
    const OcrBlock copy = mergeLine(recordsOf(one));
    EXPECT_EQ(copy.text, "alone");
    EXPECT_EQ(copy.box, one[0].box);
    EXPECT_EQ(copy.end, "\n");
}

TEST(MergeLine, SpacesAreBoundedForDegenerateHeights)
{
    // Line height 0.5 and a gap of two billion pixels.
    std::vector<OcrBlock> blocks = {blk("a", -1000000000, 0, -999999990, 0), blk("b", 1000000000, 0, 1000000010, 1)};
    // The heights 0 and 1 average 0.5, so the 2e9 gap would be 4e9 steps without the cap.
    const OcrBlock merged = mergeLine(recordsOf(blocks));
    EXPECT_EQ(merged.text, "a" + std::string(2 * kMaxSpaceSteps, ' ') + "b");

    // No height at all: no spaces.
    std::vector<OcrBlock> flat = {blk("a", 0, 0, 10, 0), blk("b", 50, 0, 60, 0)};
    // With zero line height the gap gives no spaces at all, rather than dividing by zero.
    EXPECT_EQ(mergeLine(recordsOf(flat)).text, "ab");
}

TEST(ApplyIndentation, LevelsCountStopsBelowTheLeftEdge)
{
    std::vector<OcrBlock> blocks = {blk("a", 100, 0, 300, 40), blk("b", 140, 50, 300, 90),
                                    blk("c", 180, 100, 300, 140)};
    applyIndentation(blocks);
    EXPECT_EQ(textsOf(blocks), (Strings{"a", "  b", "  c"}));
    for (const OcrBlock &b : blocks) {
        // Both left corners are moved to the leftmost edge, 100, so the indent lives only in the
        // text.
        EXPECT_EQ(b.box[0], 100);
        EXPECT_EQ(b.box[6], 100);
        EXPECT_EQ(b.box[2], 300);  // right edge untouched
    }

    std::vector<OcrBlock> same = {blk("a", 10, 0, 50, 20), blk("b", 10, 30, 50, 50)};
    applyIndentation(same);
    // Equal left edges give no indent.
    EXPECT_EQ(textsOf(same), (Strings{"a", "b"}));

    std::vector<OcrBlock> none;
    applyIndentation(none);
    // An empty list is accepted and left empty.
    EXPECT_TRUE(none.empty());
}

TEST(ApplyIndentation, DegenerateHeightsStayBounded)
{
    // Boxes read upside down give a negative mean height: every line stays at level 0.
    std::vector<OcrBlock> upsideDown = {blk("a", 0, 20, 100, 0), blk("b", 300, 20, 400, 0)};
    applyIndentation(upsideDown);
    EXPECT_EQ(textsOf(upsideDown), (Strings{"a", "b"}));
    // The left edge is still moved to the leftmost one, which is 0.
    EXPECT_EQ(upsideDown[1].box[0], 0);

    // A mean height of 0.5 over a span of two billion pixels: the level is capped.
    std::vector<OcrBlock> far = {blk("a", -1000000000, 0, 0, 0), blk("b", 1000000000, 0, 1000000010, 1)};
    applyIndentation(far);
    EXPECT_EQ(far[0].text, "a");
    EXPECT_EQ(far[1].text, std::string(2 * kMaxSpaceSteps, ' ') + "b");
}

TEST(SingleCode, CodeListingKeepsIndentationAndGaps)
{
    std::vector<OcrBlock> blocks = {
        blk("return", 80, 50, 140, 70), blk("def f(x):", 0, 0, 90, 20),   blk("1", 160, 50, 170, 70),
        blk("if x:", 40, 25, 90, 45),   blk("return 0", 40, 75, 120, 95),
    };
    std::vector<OcrBlock> lines = blocks;
    applyLayout(lines, "single_line");
    // single_line only orders the blocks and joins "return 1" with the joining rule's space.
    EXPECT_EQ(joinedText(lines), "def f(x):\nif x:\nreturn 1\nreturn 0\n");

    applyLayout(blocks, "single_code");
    // Stops at 0, 20, 40 and 60 (below the widest indent 80): levels 0, 2, 3, 2.
    EXPECT_EQ(joinedText(blocks), "def f(x):\n    if x:\n      return  1\n    return 0\n");
    ASSERT_EQ(blocks.size(), 4u);
    // The merged line starts at x 0, the leftmost edge, because the indent has become spaces, and
    // it ends at the right edge of "1", 170.
    EXPECT_EQ(blocks[2].box, (std::vector<int>{0, 50, 170, 50, 170, 70, 0, 70}));
}

}  // namespace
