// The screenshot mode with "--region", its errors and its output, on a fake screen and engine.
#include "ShotFakes.h"

#include <QGuiApplication>

#include <string>

namespace {

// Returns true when part occurs anywhere in text. The tests only need to know that a line is
// somewhere in the mixed stderr output, so the position is ignored.
bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// One rejected region: the string passed as the region argument, the exit code expected, and the
// two outputs checked. json has no trailing newline; the loop appends it before the exact
// comparison.
struct RegionCase {
    const char *region;
    int code;
    const char *errLine;  // a line that must be on standard error
    const char *json;     // standard output (exact) for failures
};

// Every failure must be reported before an engine is started.
TEST(ShotRegion, BadRegionsExitFiveBeforeTheEngine)
{
    // Three distinct messages are covered. Pieces that do not parse as integers (an empty piece,
    // letters, a value beyond int range) give one. A count other than four gives another. Values
    // that parse but are rejected give the third: zero width, a negative origin, an origin at or
    // past the 1280 x 800 fixture screen, or int maximum everywhere. For the overflow and maximum
    // cases only a message prefix is checked, so the printed numbers are not pinned.
    const RegionCase cases[] = {
        {"10,,100,100", 5, "[cli] invalid region format: 10,,100,100",
         R"j({"code":5,"msg":"invalid region format, expected x,y,w,h"})j"},
        {"a,1,2", 5, "[cli] invalid region format: a,1,2",
         R"j({"code":5,"msg":"invalid region format, expected x,y,w,h"})j"},
        {"99999999999,0,10,10", 5,
         "[cli] invalid region format: ", R"j({"code":5,"msg":"invalid region format, expected x,y,w,h"})j"},
        {",", 5, "[cli] invalid region format: ,", R"j({"code":5,"msg":"invalid region format, expected x,y,w,h"})j"},
        {"1,2,3", 5, "[cli] region needs 4 values (x,y,w,h), got 3",
         R"j({"code":5,"msg":"region needs 4 values (x,y,w,h)"})j"},
        {"1,2,3,4,5", 5, "[cli] region needs 4 values (x,y,w,h), got 5",
         R"j({"code":5,"msg":"region needs 4 values (x,y,w,h)"})j"},
        {"0,0,0,10", 5, "[cli] invalid region values: x=0, y=0, w=0, h=10",
         R"j({"code":5,"msg":"invalid region values"})j"},
        {"-1,0,10,10", 5, "[cli] invalid region values: x=-1, y=0, w=10, h=10",
         R"j({"code":5,"msg":"invalid region values"})j"},
        {"0,-5,100,50", 5, "[cli] invalid region values: x=0, y=-5, w=100, h=50",
         R"j({"code":5,"msg":"invalid region values"})j"},
        // Wholly off the 1280 x 800 screen: no picture rather than the whole screen.
        {"1280,0,10,10", 5, "[cli] invalid region values: x=1280, y=0, w=10, h=10",
         R"j({"code":5,"msg":"invalid region values"})j"},
        {"0,800,10,10", 5, "[cli] invalid region values: x=0, y=800", R"j({"code":5,"msg":"invalid region values"})j"},
        {"2147483647,2147483647,2147483647,2147483647", 5, "[cli] invalid region values: x=2147483647",
         R"j({"code":5,"msg":"invalid region values"})j"},
    };
    // Each case builds a fresh fixture, so engine counts and captured output never carry over from
    // the previous case.
    for (const RegionCase &c : cases) {
        SCOPED_TRACE(c.region);
        ShotFixture f;
        // Plain text mode with the multi_para strategy; only the region string varies between
        // cases.
        const ShotRun r = f.run(false, false, "multi_para", c.region);
        EXPECT_EQ(r.code, c.code);
        // The region is echoed verbatim on stderr before it is validated, so even unparseable
        // input appears there, followed by a newline.
        EXPECT_TRUE(has(r.err, "[cli] using region: " + std::string(c.region) + "\n")) << r.err;
        EXPECT_TRUE(has(r.err, c.errLine)) << r.err;
        // Standard output must hold exactly the one error document and a newline, with nothing
        // printed before or after it.
        EXPECT_EQ(r.out, std::string(c.json) + "\n");
        // enginesStarted counts calls to the fixture's startEngine, so zero proves the check ran
        // before any engine was requested. The stderr check below also rules out the progress
        // message.
        EXPECT_EQ(r.enginesStarted, 0);
        EXPECT_FALSE(has(r.err, "initializing OCR engine"));
    }
}

// An accepted region, and the rectangle of the 1280 x 800 pattern screen it should select after
// clipping.
struct GoodRegion {
    const char *region;
    QRect cut;  // expected part of the screen
};

TEST(ShotRegion, AcceptedRegionsCutTheScreen)
{
    // These cases show how each piece is read. A piece is taken up to its leading integer, after
    // spaces and a sign, and a trailing empty piece is not counted. Regions reaching past the
    // screen are clipped: 1200 + 200 exceeds 1280, so the width becomes 1280 - 1200 = 80, and 790
    // + 300 exceeds 800, so the height becomes 10. The last case is the bottom-right pixel alone.
    const GoodRegion cases[] = {
        {"0,0,100,50", QRect(0, 0, 100, 50)},
        {"10,10,100,100,", QRect(10, 10, 100, 100)},  // trailing comma adds nothing
        {"10.5,20,30,40", QRect(10, 20, 30, 40)},     // the rest of a piece is ignored
        {" 7,+8,12px,13", QRect(7, 8, 12, 13)},
        {"1200,0,200,50", QRect(1200, 0, 80, 50)},  // clipped at the right edge
        {"0,790,30,300", QRect(0, 790, 30, 10)},    // and at the bottom
        {"1279,799,1,1", QRect(1279, 799, 1, 1)},
    };
    for (const GoodRegion &c : cases) {
        SCOPED_TRACE(c.region);
        ShotFixture f;
        const ShotRun r = f.run(false, false, "multi_para", c.region);
        EXPECT_EQ(r.code, 0) << r.err;
        // Width x height of the expected cut, matching the size line on stderr; the right-edge
        // case gives 80x50.
        const std::string size = std::to_string(c.cut.width()) + "x" + std::to_string(c.cut.height());
        EXPECT_TRUE(has(r.err, "[cli] captured region: " + size + "\n")) << r.err;
        EXPECT_EQ(r.enginesStarted, 1);
        // The fake engine stores the pixels it received. Comparing in RGB32 makes the check
        // independent of the pixmap's internal format. Because patternScreen gives each pixel of a
        // 256 x 256 tile its own colour, an off-by-one cut would not match.
        EXPECT_EQ(r.recognised.convertToFormat(QImage::Format_RGB32),
                  f.screen.copy(c.cut).toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// Three runs share one fixture. Text mode prints only text and blockCount, coords adds the blocks
// array, and layout alone also prints blocks.
TEST(ShotOutput, TextAndFullDocuments)
{
    ShotFixture f;
    ShotRun r = f.run(false, false, "multi_para", "0,0,100,50");
    // The fake block's text followed by a newline is the whole text, and that newline appears
    // escaped in the JSON.
    EXPECT_EQ(r.out, "{\"code\":0,\"text\":\"Total 12.50\\n\",\"blockCount\":1}\n");
    EXPECT_TRUE(has(r.err, "[cli] mode: text\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[cli] initializing OCR engine...\n[cli] recognizing...\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[cli] done, 1 blocks (text mode)\n")) << r.err;

    // With coords, each block carries every field the fake engine set, plus an end field holding
    // the newline that followed it in the text.
    r = f.run(true, false, "multi_para", "0,0,100,50");
    EXPECT_EQ(r.out, "{\"code\":0,\"text\":\"Total 12.50\\n\",\"blockCount\":1,\"blocks\":[{\"text\":\"Total 12.50\","
                     "\"score\":0.9731,\"box\":[10,20,110,20,110,44,10,44],\"angle\":0,\"angleScore\":0.9998,"
                     "\"end\":\"\\n\"}]}\n");
    EXPECT_TRUE(has(r.err, "[cli] mode: coords\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[cli] done, 1 blocks (coords/layout mode)\n")) << r.err;

    // Layout without coords names the strategy in the mode line. It still prints blocks, and
    // stderr reports them with the coords/layout wording.
    r = f.run(false, true, "single_line", "0,0,100,50");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.err, "[cli] mode: text + layout(single_line)\n")) << r.err;
    EXPECT_TRUE(has(r.out, "\"blocks\":[{\"text\":\"Total 12.50\"")) << r.out;
    EXPECT_TRUE(has(r.err, "blocks (coords/layout mode)")) << r.err;
}

// Two failure exits follow a good region. A null engine from startEngine gives code 2, and an
// exception thrown during recognition gives code 1 carrying its message.
TEST(ShotOutput, EngineProblems)
{
    ShotFixture f;
    // startEngine still counts the attempt but returns nullptr, which the mode reports as an init
    // failure.
    f.engineStarts = false;
    ShotRun r = f.run(false, false, "multi_para", "0,0,100,50");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "{\"code\":2,\"msg\":\"OCR init failed\"}\n");
    EXPECT_TRUE(has(r.err, "[cli] initializing OCR engine...\n[cli] OCR init failed\n")) << r.err;
    // Recognition is never announced once init has failed.
    EXPECT_FALSE(has(r.err, "[cli] recognizing")) << r.err;
    EXPECT_EQ(r.enginesStarted, 1);

    // An engine error ends in a JSON answer instead of an abort.
    f.engineStarts = true;
    // FakeEngine stores the pixels and then throws std::runtime_error. Its message becomes both
    // msg in the document and the reason on stderr.
    f.engineFails = true;
    r = f.run(false, false, "multi_para", "0,0,100,50");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "{\"code\":1,\"msg\":\"model exploded\"}\n");
    EXPECT_TRUE(has(r.err, "[cli] processing failed: model exploded\n")) << r.err;
}

// The screen is ARGB: the left 50 columns are opaque black and the rest is fully transparent. The
// engine must receive the transparent part as white.
TEST(ShotOutput, TransparentPixelsAreRecognisedAsWhite)
{
    ShotFixture f;
    QImage screen(200, 100, QImage::Format_ARGB32);
    screen.fill(Qt::transparent);
    // The temporary QPainter ends with the statement, so painting is finished before the image is
    // turned into a pixmap.
    QPainter(&screen).fillRect(0, 0, 50, 100, Qt::black);
    f.screen = QPixmap::fromImage(screen);
    const ShotRun r = f.run(false, false, "multi_para", "0,0,200,100");
    ASSERT_EQ(r.code, 0) << r.err;
    // (10, 10) lies in the black strip and (150, 50) in the transparent part.
    EXPECT_EQ(QColor(r.recognised.pixel(10, 10)), QColor(Qt::black));
    EXPECT_EQ(QColor(r.recognised.pixel(150, 50)), QColor(Qt::white));
}

// The real grab: without an X11 display the mode fails with its grab code and a reason.
TEST(ShotOutput, NoX11DisplayMeansNoGrab)
{
    // The test needs a platform other than xcb; under xcb the real grab could succeed.
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ShotFixture f;
    ShotEnvironment env;
    // Only grabScreen comes from the default environment. run still installs the counting fake
    // startEngine, which must not be reached.
    env.grabScreen = defaultShotEnvironment().grabScreen;
    // With an empty region the grab fails and the run ends with code 3 without starting an engine.
    const ShotRun r = f.run(false, false, "multi_para", "", env);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "{\"code\":3,\"msg\":\"cannot grab screen\"}\n");
    EXPECT_TRUE(has(r.err, "[cli] failed to grab screen\n")) << r.err;
    // The reason printed with the failure mentions X11.
    EXPECT_TRUE(has(r.err, "X11")) << r.err;
    EXPECT_EQ(r.enginesStarted, 0);
}

}  // namespace
