/*
 * Checks applyLayout, which reorders a vector of OcrBlock in place, drops blocks without text and
 * sets each block's end separator as the strategy key asks. It also checks the layoutStrategies
 * table and its key lookups. Most tests lay out a small fixture under every key from allLayoutKeys
 * and compare the joined text or the separators with what that key should give. Others capture
 * stderr to check the "[layout]" trace: the strategy line, warnings for unknown keys and unusual
 * box values, and the error for a box of the wrong size. Keys match byte for byte, and any unknown
 * key, the table key included, is laid out as multi_para.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "LayoutTestUtil.h"
#include "layout/Layout.h"

namespace {

using Strings = std::vector<std::string>;

// Takes the blocks by value so each key lays out a fresh copy of the fixture, and returns the
// reordered copy.
std::vector<OcrBlock> laidOut(std::vector<OcrBlock> blocks, const std::string &key)
{
    applyLayout(blocks, key);
    return blocks;
}

// Title, two columns of two lines each, footer; given in scrambled order.
std::vector<OcrBlock> twoColumnPage()
{
    // The left column spans x 0 to 100 and the right 200 to 300, on rows at y 30 and 50, between a
    // full-width title at y 0 and a footer at y 80. The scrambled input means any correct order
    // must come from the boxes alone.
    return {
        blk("right two", 200, 50, 300, 65),  blk("left one", 0, 30, 100, 45),    blk("Page 1", 0, 80, 300, 95),
        blk("Annual Report", 0, 0, 300, 20), blk("right one", 200, 30, 300, 45), blk("left two", 0, 50, 100, 65),
    };
}

// A paragraph whose first line is indented.
std::vector<OcrBlock> indentedParagraph()
{
    // The first line starts at x 40 and the other two at 0, each 20 high with a pitch of 25, so
    // only the indent sets the first line apart.
    return {
        blk("with an indented first", 0, 25, 210, 45),
        blk("This paragraph starts", 40, 0, 200, 20),
        blk("line and ends here.", 0, 50, 210, 70),
    };
}

// 这是第一行中文 / 这是第二行中文 / 最后一行。
std::vector<OcrBlock> chineseParagraph()
{
    // Three lines at y 0, 25 and 50 are given out of order; the last is half as wide as the
    // others.
    return {
        blk("\xE8\xBF\x99\xE6\x98\xAF\xE7\xAC\xAC\xE4\xB8\x80\xE8\xA1\x8C\xE4\xB8\xAD\xE6\x96\x87", 0, 0, 300, 20),
        blk("\xE6\x9C\x80\xE5\x90\x8E\xE4\xB8\x80\xE8\xA1\x8C\xE3\x80\x82", 0, 50, 150, 70),
        blk("\xE8\xBF\x99\xE6\x98\xAF\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C\xE4\xB8\xAD\xE6\x96\x87", 0, 25, 300, 45),
    };
}

// The three lines' texts in reading order, the same bytes as the fixture's blocks.
const char *const kLine1 = "\xE8\xBF\x99\xE6\x98\xAF\xE7\xAC\xAC\xE4\xB8\x80\xE8\xA1\x8C\xE4\xB8\xAD\xE6\x96\x87";
const char *const kLine2 = "\xE8\xBF\x99\xE6\x98\xAF\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C\xE4\xB8\xAD\xE6\x96\x87";
const char *const kLine3 = "\xE6\x9C\x80\xE5\x90\x8E\xE4\xB8\x80\xE8\xA1\x8C\xE3\x80\x82";

TEST(ApplyLayout, TwoColumnPageUnderEveryKey)
{
    // multi keys read each column to its end before the next, while single keys read each row
    // across both columns. multi_para ends a paragraph at each region, line keys end every line,
    // none keys join everything with spaces, and single_code pads the gap between columns with
    // spaces.
    const std::map<std::string, std::string> expected = {
        {"multi_para", "Annual Report\nleft one left two\nright one right two\nPage 1\n"},
        {"multi_line", "Annual Report\nleft one\nleft two\nright one\nright two\nPage 1\n"},
        {"multi_none", "Annual Report left one left two right one right two Page 1\n"},
        // Single-column reading runs across the columns, line by line.
        {"single_line", "Annual Report\nleft one right one\nleft two right two\nPage 1\n"},
        {"single_none", "Annual Report left one right one left two right two Page 1\n"},
        {"single_para", "Annual Report left one right one left two right two Page 1\n"},
        {"single_code", "Annual Report\nleft one              right one\nleft two              right two\nPage 1\n"},
    };
    // expected.at throws for a key missing from the map, so every key allLayoutKeys returns needs
    // an entry here.
    for (const std::string &key : allLayoutKeys())
        EXPECT_EQ(joinedText(laidOut(twoColumnPage(), key)), expected.at(key)) << key;
}

TEST(ApplyLayout, IndentedParagraphUnderEveryKey)
{
    const std::string para = "This paragraph starts with an indented first line and ends here.\n";
    const std::string lines = "This paragraph starts\nwith an indented first\nline and ends here.\n";
    // Only single_code keeps the 40-pixel indent, as two leading spaces; the para and none keys
    // join the three lines into one.
    const std::map<std::string, std::string> expected = {
        {"multi_para", para},
        {"multi_line", lines},
        {"multi_none", para},
        {"single_para", para},
        {"single_line", lines},
        {"single_none", para},
        {"single_code", "  This paragraph starts\nwith an indented first\nline and ends here.\n"},
    };
    for (const std::string &key : allLayoutKeys())
        EXPECT_EQ(joinedText(laidOut(indentedParagraph(), key)), expected.at(key)) << key;
}

TEST(ApplyLayout, ChineseParagraphUnderEveryKey)
{
    const std::string para = std::string(kLine1) + kLine2 + kLine3 + "\n";
    const std::string lines = std::string(kLine1) + "\n" + kLine2 + "\n" + kLine3 + "\n";
    for (const std::string &key : allLayoutKeys()) {
        // The joining keys put no separator between these lines, unlike the spaces in the other
        // tests; line and code keys keep three lines.
        const bool oneText = key == "multi_para" || key == "multi_none" || key == "single_para" || key == "single_none";
        EXPECT_EQ(joinedText(laidOut(chineseParagraph(), key)), oneText ? para : lines) << key;
    }
}

TEST(ApplyLayout, EmptyListIsLeftAloneWithTwoLines)
{
    std::vector<OcrBlock> blocks;
    // The log is compared whole, so any further trace line for an empty list fails the test.
    testing::internal::CaptureStderr();
    applyLayout(blocks, "multi_para");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(log, "[layout] applyLayout start: blocks=0, strategy=multi_para\n[layout] blocks empty, skip\n");
}

TEST(ApplyLayout, BlocksWithoutTextAreDropped)
{
    for (const std::string &key : allLayoutKeys()) {
        std::vector<OcrBlock> blank = {blk("", 0, 0, 10, 10), blk("", 0, 20, 10, 30)};
        applyLayout(blank, key);
        EXPECT_TRUE(blank.empty()) << key;

        // The empty block goes and the others are ordered by position, "a" at y 0 before "b" at y
        // 20, under every key.
        std::vector<OcrBlock> mixed = {blk("b", 0, 20, 10, 30), blk("", 0, 0, 10, 10), blk("a", 0, 0, 10, 10)};
        applyLayout(mixed, key);
        EXPECT_EQ(textsOf(mixed), (Strings{"a", "b"})) << key;
    }
}

TEST(ApplyLayout, UnknownKeysFallBackToMultiPara)
{
    const std::string reference = joinedText(laidOut(twoColumnPage(), "multi_para"));
    // A changed case, a trailing space, the table key, the empty key and a made-up key all warn
    // and lay out exactly as multi_para.
    for (const std::string key : {"Multi_para", "multi_para ", "table_grid", "", "smart"}) {
        std::vector<OcrBlock> blocks = twoColumnPage();
        testing::internal::CaptureStderr();
        applyLayout(blocks, key);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[layout] WARNING: unknown strategy '" + key + "', fallback to multi_para\n"),
                  std::string::npos)
            << key;
        EXPECT_EQ(joinedText(blocks), reference) << key;
    }
}

TEST(ApplyLayout, TraceNamesTheStrategyAndUnusualValues)
{
    // The box value -1 earns a warning naming block 0 and box entry 0, yet the block is still laid
    // out and counted in the output.
    std::vector<OcrBlock> blocks = {blk("a", -1, 0, 10, 10), blk("b", 0, 20, 10, 30)};
    testing::internal::CaptureStderr();
    applyLayout(blocks, "single_line");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[layout] strategy: single_line\n"), std::string::npos);
    EXPECT_NE(log.find("[layout] WARNING: block[0] box[0] has unusual value: -1\n"), std::string::npos);
    EXPECT_NE(log.find("[layout] applyLayout success, output blocks=2\n"), std::string::npos);
    EXPECT_EQ(textsOf(blocks), (Strings{"a", "b"}));
}

TEST(ApplyLayout, BlocksWithoutCornerBoxFollowInInputOrder)
{
    for (const std::string &key : allLayoutKeys()) {
        // The input order is reply (no box), second, first, short (six box entries, reported as
        // block 3), then a block with neither text nor box; that last block is dropped.
        std::vector<OcrBlock> blocks = {blk("second", 0, 30, 100, 50), blk("first", 0, 0, 100, 20)};
        OcrBlock reply;
        reply.text = "reply";
        reply.end = " ";
        OcrBlock shortBox = blk("short", 0, 0, 1, 1);
        shortBox.box.resize(6);
        OcrBlock noText;
        blocks.insert(blocks.begin(), reply);
        blocks.push_back(shortBox);
        blocks.push_back(noText);

        testing::internal::CaptureStderr();
        applyLayout(blocks, key);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[layout] ERROR: block[3] has invalid box size: 6 (expected 8)\n"), std::string::npos);

        ASSERT_EQ(blocks.size(), 4u) << key;
        // Blocks without a usable box follow the sorted ones in input order, each ending a line.
        EXPECT_EQ(blocks[2].text, "reply") << key;
        EXPECT_EQ(blocks[3].text, "short") << key;
        EXPECT_EQ(blocks[2].end, "\n") << key;
        EXPECT_EQ(blocks[3].end, "\n") << key;
        EXPECT_EQ(blocks[0].text, "first") << key;
        EXPECT_EQ(blocks[1].text, "second") << key;
    }

    // Nothing but a reply: it stays.
    std::vector<OcrBlock> only(1);
    only[0].text = "reply";
    applyLayout(only, "multi_para");
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].end, "\n");
}

TEST(ApplyLayout, MultiLineAndMultiNoneSeparators)
{
    // Two columns of Han text: multi_none joins across the region boundary without a space.
    std::vector<OcrBlock> blocks = {blk("\xE5\xB7\xA6", 0, 0, 100, 20), blk("\xE5\x8F\xB3", 300, 0, 400, 20),
                                    blk("\xE5\xB7\xA6", 0, 30, 100, 50), blk("\xE5\x8F\xB3", 300, 30, 400, 50)};
    const std::vector<OcrBlock> none = laidOut(blocks, "multi_none");
    // Each column is read whole before the next, and only the last block ends a line.
    EXPECT_EQ(endsOf(none), (Strings{"", "", "", "\n"}));
    EXPECT_EQ(joinedText(none), "\xE5\xB7\xA6\xE5\xB7\xA6\xE5\x8F\xB3\xE5\x8F\xB3\n");  // 左左右右

    const std::vector<OcrBlock> line = laidOut(blocks, "multi_line");
    EXPECT_EQ(endsOf(line), (Strings{"\n", "\n", "\n", "\n"}));
}

TEST(ApplyLayout, SingleParaKeepsSeparatorsInsideALine)
{
    // Gaps of 10 and 100 pixels both become a single space, and the end of the paragraph gets the
    // line break.
    std::vector<OcrBlock> blocks = {blk("far", 200, 0, 260, 20), blk("near", 0, 0, 60, 20), blk("by", 70, 0, 100, 20)};
    applyLayout(blocks, "single_para");
    EXPECT_EQ(joinedText(blocks), "near by far\n");
    EXPECT_EQ(endsOf(blocks), (Strings{" ", " ", "\n"}));
}

TEST(LayoutStrategies, EightRowsEndingWithTableGrid)
{
    const std::vector<LayoutStrategyInfo> &table = layoutStrategies();
    ASSERT_EQ(table.size(), 8u);
    const Strings keys = {"multi_para",  "multi_line",  "multi_none",  "single_para",
                          "single_line", "single_none", "single_code", "table_grid"};
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(table[i].key, keys[i]);
    EXPECT_STREQ(table[0].name, "\xE5\xA4\x9A\xE6\xA0\x8F\xE6\xAE\xB5\xE8\x90\xBD");  // 多栏段落
    EXPECT_STREQ(
        table[6].description,
        "\xE5\x8D\x95\xE6\xA0\x8F\xE7\x89\x88\xE9\x9D\xA2, "
        "\xE4\xBF\x9D\xE7\x95\x99\xE5\x8E\x9F\xE5\xA7\x8B\xE7\xBC\xA9\xE8\xBF\x9B\xE4\xB8\x8E\xE6\x8D\xA2\xE8\xA1\x8C");
    // Each call returns the same object, so a reference into the table stays valid.
    EXPECT_EQ(&table, &layoutStrategies());
}

// The one table names what the layout step runs: every row but the table's is a strategy of
// its own, announced by its key; the table row lays nothing out and takes the unknown road.
TEST(LayoutStrategies, LayoutStepRunsTheStrategyOfEachRowButTheTables)
{
    for (const LayoutStrategyInfo &row : layoutStrategies()) {
        const std::string key = row.key;
        // findLayoutStrategy returns a pointer into the table itself, and layoutStrategyKey maps
        // the row's enum back to a string equal to its key.
        EXPECT_EQ(findLayoutStrategy(key), &row) << key;
        EXPECT_STREQ(layoutStrategyKey(row.strategy), row.key);
        const bool table = row.strategy == LayoutStrategy::TableGrid;
        EXPECT_EQ(isTableStrategy(key), table) << key;

        std::vector<OcrBlock> blocks = twoColumnPage();
        testing::internal::CaptureStderr();
        applyLayout(blocks, key);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string announced = table
                                          ? "[layout] WARNING: unknown strategy '" + key + "', fallback to multi_para\n"
                                          : "[layout] strategy: " + key + "\n";
        EXPECT_NE(log.find(announced), std::string::npos) << key;
        // The unknown-key warning appears for the table row and for no other.
        EXPECT_EQ(log.find("WARNING: unknown strategy") == std::string::npos, !table) << key;
    }
    // Keys are matched byte for byte, as option values and settings hold them.
    for (const std::string key : {"Table_grid", "table_grid ", "multi_para\n", "none", "smart", ""}) {
        // Near misses find no row and are never taken as the table key.
        EXPECT_EQ(findLayoutStrategy(key), nullptr) << key;
        EXPECT_FALSE(isTableStrategy(key)) << key;
    }
}

}  // namespace
