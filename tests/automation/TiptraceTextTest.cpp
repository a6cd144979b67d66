// Finding a text among blocks, the points an action uses, and the command's help text.
#include "automation/TiptraceCommand.h"
#include "automation/TiptraceSession.h"
#include "automation/TiptraceText.h"
#include "engine/BlockText.h"
#include "engine/EngineHolder.h"

#include <gtest/gtest.h>

namespace {

// Builds one recognised block. The box is eight values, four x,y corners clockwise from the top
// left, so {10,10,110,10,110,30,10,30} spans x 10..110 and y 10..30.
OcrBlock block(const std::string &text, std::vector<int> box, float score = 0.9f)
{
    OcrBlock b;
    b.text = text;
    b.box = std::move(box);
    b.score = score;
    return b;
}

// Three buttons stacked as in a dialog: each 100 px wide, 20 px high.
std::vector<OcrBlock> dialogBlocks()
{
    // The centres are (60,20), (60,60) and (60,100). "Save" is a prefix of "Save as", so a search
    // for "save" finds two blocks and skips "Cancel".
    return {block("Save", {10, 10, 110, 10, 110, 30, 10, 30}), block("Cancel", {10, 50, 110, 50, 110, 70, 10, 70}),
            block("Save as", {10, 90, 110, 90, 110, 110, 10, 110})};
}

TEST(TiptraceText, FindsTheNthBlockHoldingTheText)
{
    const auto blocks = dialogBlocks();
    int x = -1, y = -1;
    // Matching ignores case, so the first hit is the block "Save", whose centre y is (10+30)/2 =
    // 20.
    ASSERT_TRUE(findTextInBlocks(blocks, "save", 1, ClickLocation::Center, x, y));
    EXPECT_EQ(y, 20);
    // The second hit is "Save as", whose y is (90+110)/2 = 100. For x, integer arithmetic gives 10
    // + 200/7 = 38.
    ASSERT_TRUE(findTextInBlocks(blocks, "save", 2, ClickLocation::Center, x, y));
    EXPECT_EQ(y, 100);
    // "Save" is the first 4 of 7 characters of "Save as": its centre lies left of the block's.
    EXPECT_EQ(x, 10 + 100 * 2 / 7);
    // The outputs are reset so the check below proves that a failed search leaves x untouched.
    x = y = -1;
    EXPECT_FALSE(findTextInBlocks(blocks, "save", 3, ClickLocation::Center, x, y));
    EXPECT_EQ(x, -1);
    // An occurrence of 0 or below counts as the first match. Upper-case text still matches.
    for (int occurrence : {0, -1}) {
        ASSERT_TRUE(findTextInBlocks(blocks, "SAVE", occurrence, ClickLocation::Center, x, y));
        EXPECT_EQ(y, 20);
    }
}

TEST(TiptraceText, EmptyTextMatchesNothing)
{
    std::vector<OcrBlock> blocks = dialogBlocks();
    // An empty block is put first so the empty needle would have something to match trivially. It
    // still finds nothing.
    blocks.insert(blocks.begin(), block("", {0, 0, 40, 0, 40, 8, 0, 8}));
    int x = -1, y = -1;
    EXPECT_FALSE(findTextInBlocks(blocks, "", 1, ClickLocation::Center, x, y));
    EXPECT_FALSE(findTextInBlocks(blocks, "", 2, ClickLocation::Center, x, y));
}

// Both blocks share one box, 100 px wide over 4 characters, so each character is 25 px wide.
// Occurrence 2 is the second block. Its match covers characters 2..3, that is x 60..110, with
// centre (85,20). Positions count characters, not UTF-8 bytes.
TEST(TiptraceText, PointOfMatchedCharacters)
{
    // 4 characters, a match of 2 starting at character 2.
    const std::vector<OcrBlock> blocks = {block("确定确定", {10, 10, 110, 10, 110, 30, 10, 30}),
                                          block("ab确定", {10, 10, 110, 10, 110, 30, 10, 30})};
    struct P {
        ClickLocation location;
        int x, y;
    } const points[] = {{ClickLocation::Center, 85, 20},
                        {ClickLocation::TopLeft, 60, 10},
                        {ClickLocation::TopRight, 110, 10},
                        {ClickLocation::BottomLeft, 60, 30},
                        {ClickLocation::BottomRight, 110, 30}};
    for (const P &p : points) {
        int x = 0, y = 0;
        ASSERT_TRUE(findTextInBlocks(blocks, "确定", 2, p.location, x, y));
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
    }
    // In "OK OK" the first occurrence (character 0) is used.
    int x = 0, y = 0;
    // Each block yields at most one match, its first occurrence, so the match starts at x 0.
    const std::vector<OcrBlock> ok = {block("OK OK", {0, 0, 50, 0, 50, 10, 0, 10})};
    ASSERT_TRUE(findTextInBlocks(ok, "ok", 1, ClickLocation::TopLeft, x, y));
    EXPECT_EQ(x, 0);
    // An incomplete box ends the search with nothing found.
    const std::vector<OcrBlock> broken = {block("Save", {1, 2, 3}), block("Save", {0, 0, 9, 0, 9, 9, 0, 9})};
    EXPECT_FALSE(findTextInBlocks(broken, "save", 1, ClickLocation::Center, x, y));
}

TEST(TiptraceText, LocationsAndBoxPoints)
{
    // The Chinese name and the lower-case English name are recognised. "BottomLeft" in mixed case
    // falls back to Center, as empty text does.
    EXPECT_EQ(parseClickLocation("左下"), ClickLocation::BottomLeft);
    EXPECT_EQ(parseClickLocation("BottomLeft"), ClickLocation::Center);
    EXPECT_EQ(parseClickLocation(""), ClickLocation::Center);
    EXPECT_EQ(parseClickLocation("topright"), ClickLocation::TopRight);

    const int box[8] = {10, 10, 110, 10, 110, 30, 10, 30};
    // Center is the mean of the corners: ((10+110)/2, (10+30)/2) = (60,20).
    EXPECT_EQ(boxPointText(box, ClickLocation::Center), "60,20");
    EXPECT_EQ(boxPointText(box, ClickLocation::BottomRight), "110,30");
    EXPECT_EQ(boxPointText(box, ClickLocation::BottomLeft), "10,30");
    const int negative[8] = {-10, -4, 0, -4, 0, 0, -10, 0};
    // Negative corners keep their sign in the "x,y" text.
    EXPECT_EQ(boxPointText(negative, ClickLocation::TopLeft), "-10,-4");

    int out[8];
    const std::vector<OcrBlock> blocks = {block("x", {1, 2, 3})};
    // A three-value box is copied as given and the missing values are filled with 0. TopRight
    // reads values 2 and 3, which gives "3,0". An index past the last block gives all zeros.
    blockBoxValues(blocks, 0, out);
    EXPECT_EQ(boxPointText(out, ClickLocation::TopRight), "3,0");
    blockBoxValues(blocks, 5, out);
    for (int v : out)
        EXPECT_EQ(v, 0);
}

TEST(TiptraceText, JoinAndContain)
{
    const std::vector<OcrBlock> blocks = {block("a", {}), block("", {}), block("b", {})};
    // An empty block still takes a line of its own, hence the empty line between "a" and "b".
    EXPECT_EQ(joinBlockText(blocks, BlockSeparator::NewLines, false), "a\n\nb");
    EXPECT_EQ(joinBlockText({}, BlockSeparator::NewLines, false), "");
    const std::vector<OcrBlock> ok = {block("ok", {})};
    // Containment is a case-sensitive substring test, and no blocks contain nothing.
    EXPECT_FALSE(blocksContain(ok, "OK"));
    EXPECT_TRUE(blocksContain(ok, "k"));
    EXPECT_FALSE(blocksContain({}, "k"));
}

TEST(TiptraceJson, HelpText)
{
    const std::string help = tiptraceHelpText();
    // The help text must have exactly 37 line breaks, so adding or removing a line breaks this
    // test. It must not show Windows program names or drive paths.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 37);
    EXPECT_NE(help.find("  显式前缀: Pellmor --tt [选项] [参数]\n"), std::string::npos) << help;
    EXPECT_NE(help.find("  Pellmor --tt -list -image ~/test.png\n"), std::string::npos) << help;
    for (const char *line :
         {"  -r <x,y,w,h>/-区域      屏幕区域 (默认全屏)\n", "  -n <数字>/-第几个       第几个匹配 (默认 1)\n",
          "  -output <路径>/-输出    保存带框标注的图片\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    EXPECT_EQ(help.find(".exe"), std::string::npos) << help;
    EXPECT_EQ(help.find("C:\\"), std::string::npos) << help;
}

TEST(TiptraceSession, WithoutEngineNothingIsRecognised)
{
    EngineHolder empty;  // no engine created
    // A null holder and a holder without an engine must act alike. Every recognition step fails,
    // and the command's main returns 1.
    for (EngineHolder *holder : {static_cast<EngineHolder *>(nullptr), &empty}) {
        TiptraceSession session(holder);
        EXPECT_EQ(session.captureScreen(0, 0, 0, 0), -1);
        EXPECT_EQ(session.loadImage(KARVO_TEST_DIR "/CMakeLists.txt"), -1);
        int x = 0, y = 0;
        EXPECT_FALSE(session.findText("a", 1, ClickLocation::Center, x, y));
        EXPECT_FALSE(session.saveAnnotatedImage("/tmp/never-written.png"));
        EXPECT_EQ(session.allText(), "");
    }
    EXPECT_EQ(tiptraceMain(nullptr, {"-get"}), 1);
    EXPECT_EQ(tiptraceMain(&empty, {"-get"}), 1);
}

}  // namespace
