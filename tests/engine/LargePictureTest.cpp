// Pictures whose text maxSideLength would shrink below what the detector finds are read in
// tiles: every line comes out, once and whole.
#include "engine/EngineHolder.h"
#include "engine/OcrEngine.h"
#include "engine/TiledDetection.h"

#include "EngineTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace engine_test;

namespace {

// Whether the recogniser puts a blank between a Chinese word and a Latin one is its own call.
std::string withoutSpaces(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

std::vector<std::string> linesOf(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// How often each line is among the texts.
std::map<std::string, int> countLines(const std::vector<std::string> &lines, const std::vector<std::string> &texts)
{
    std::map<std::string, int> counts;
    for (const std::string &line : lines)
        counts[withoutSpaces(line)] = 0;
    for (const std::string &text : texts) {
        auto it = counts.find(withoutSpaces(text));
        if (it != counts.end())
            ++it->second;
    }
    return counts;
}

// A 480 x 3200 screenshot of twenty lines of 18-pixel text: one run at the default 1024
// pixels would see them 6 pixels high, and lose some.
TEST(LargePicture, EveryLineOfALongScreenshotIsReturnedOnce)
{
    const std::string base = std::string(KARVO_TEST_DIR) + "/fixtures/long_screenshot";
    const std::vector<std::string> lines = linesOf(base + ".txt");
    ASSERT_EQ(lines.size(), 20u);
    // Through the holder, as every front end reads a picture.
    EngineHolder holder;
    ASSERT_TRUE(holder.init());
    const Pixels pixels = pixelsOf(readFile(base + ".png"));
    const std::vector<OcrBlock> blocks = holder.recognize(pixels.view());
    std::vector<std::string> texts;
    for (const OcrBlock &b : blocks)
        texts.push_back(b.text);
    for (const auto &[line, count] : countLines(lines, texts))
        EXPECT_EQ(count, 1) << line;
    EXPECT_EQ(blocks.size(), lines.size());
    for (const OcrBlock &b : blocks) {
        ASSERT_EQ(b.box.size(), 8u);
        // In the picture's own pixels, not the detector's.
        EXPECT_GE(b.box[0], 0);
        EXPECT_LE(b.box[2], 480 + 50);
        EXPECT_LE(b.box[5], 3200 + 50);
    }
}

class TileEdges : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        engine_ = new OcrEngine();
        engine_->setThreadCount(2);
        engine_->loadEmbedded();
    }
    static void TearDownTestSuite()
    {
        delete engine_;
        engine_ = nullptr;
    }
    static DetectParams holderLike()
    {
        DetectParams p;
        p.unclipRatio = 1.0f;
        p.cropUnclipRatio = 1.5f;
        return p;
    }
    static OcrEngine *engine_;
};

OcrEngine *TileEdges::engine_ = nullptr;

// The fixture's lines read at their own size in tiles 256 pixels square: each line of the
// 690-pixel-wide picture crosses two to four tile edges, and still comes out once, with the
// text and the box that one run over the whole picture gives it.
TEST_F(TileEdges, ALineAcrossTileEdgesComesOutOnceAndWhole)
{
    const std::vector<unsigned char> png = fixturePng();
    ASSERT_GT(engine_->detectMemoryEx(png.data(), png.size(), holderLike()), 0);
    const EngineResult whole = engine_->result();

    DetectParams tiled = holderLike();
    tiled.legibleScale = 2.0f;  // no single run is legible enough
    tiled.tileScale = 1.0f;
    tiled.tileSide = 256;
    const cv::Mat picture = cv::imdecode(png, cv::IMREAD_COLOR);
    const EngineResult pieces = engine_->detectImage(picture, tiled);
    const cv::Size frame(picture.cols + 100, picture.rows + 100);
    ASSERT_GT(planTileColumns(frame, 256 * 256).count, 2);

    std::vector<std::string> texts;
    for (const EngineBlock &b : pieces.blocks)
        texts.push_back(b.text);
    for (const auto &[line, count] : countLines(fixtureLines(), texts))
        EXPECT_EQ(count, 1) << line;
    ASSERT_EQ(pieces.blocks.size(), whole.blocks.size());
    for (const EngineBlock &a : whole.blocks) {
        const auto same = std::find_if(pieces.blocks.begin(), pieces.blocks.end(),
                                       [&](const EngineBlock &b) { return b.text == a.text; });
        ASSERT_NE(same, pieces.blocks.end()) << a.text;
        // The line's ends where the single run has them, give or take a few pixels of scale.
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(same->points[k].x, a.points[k].x, 4) << a.text;
            EXPECT_NEAR(same->points[k].y, a.points[k].y, 4) << a.text;
        }
    }
}

// An A4 page at 300 dpi: one run at the default size shrinks it to 0.31, below the scale one
// run is trusted at without looking, but its text, twice that of the page at 150 dpi, stays
// as tall as there. The one run is kept: the boxes and texts that one run over the page gives.
TEST_F(TileEdges, APageAt300DpiIsReadInOneRun)
{
    cv::Mat page = cv::imdecode(fixtureOnPagePng(), cv::IMREAD_COLOR);
    cv::resize(page, page, cv::Size(2480, 3508), 0, 0, cv::INTER_CUBIC);
    const EngineResult read = engine_->detectImage(page, holderLike());
    DetectParams oneRun = holderLike();
    oneRun.legibleScale = 0.0f;
    const EngineResult whole = engine_->detectImage(page, oneRun);

    ASSERT_EQ(read.blocks.size(), fixtureLines().size());
    ASSERT_EQ(read.blocks.size(), whole.blocks.size());
    for (size_t i = 0; i < whole.blocks.size(); ++i) {
        EXPECT_EQ(read.blocks[i].text, whole.blocks[i].text);
        EXPECT_EQ(read.blocks[i].points, whole.blocks[i].points) << whole.blocks[i].text;
        EXPECT_EQ(read.blocks[i].boxScore, whole.blocks[i].boxScore);
    }
}

// A maxSideLength that a caller of the C interface sets is the size of the one detector run,
// at any scale: an A4 page asked for at 320 pixels is read in that one run, as asked, and not
// in the tiles that the default would turn to on such a page.
TEST_F(TileEdges, AMaxSideLengthTheCallerSetsIsOneRunAtThatSize)
{
    const std::vector<unsigned char> png = fixtureOnPagePng();
    const cv::Mat page = cv::imdecode(png, cv::IMREAD_COLOR);
    OcrOptions asked{};
    asked.maxSideLength = 320;
    ASSERT_GE(engine_->detectMemoryEx(png.data(), png.size(), resolveOptions(&asked)), 0);
    const EngineResult read = engine_->result();

    DetectParams oneRun = resolveOptions(nullptr);
    oneRun.maxSideLength = 320;
    oneRun.legibleScale = 0.0f;
    const EngineResult whole = engine_->detectImage(page, oneRun);
    DetectParams adaptive = resolveOptions(nullptr);
    adaptive.maxSideLength = 320;
    const EngineResult tiled = engine_->detectImage(page, adaptive);
    // The two ways differ on this page; otherwise the comparison below would show nothing.
    const auto same = [](const EngineResult &a, const EngineResult &b) {
        if (a.blocks.size() != b.blocks.size())
            return false;
        for (size_t i = 0; i < a.blocks.size(); ++i)
            if (a.blocks[i].text != b.blocks[i].text || a.blocks[i].points != b.blocks[i].points)
                return false;
        return true;
    };
    ASSERT_FALSE(same(tiled, whole));

    ASSERT_EQ(read.blocks.size(), whole.blocks.size());
    for (size_t i = 0; i < whole.blocks.size(); ++i) {
        EXPECT_EQ(read.blocks[i].text, whole.blocks[i].text);
        EXPECT_EQ(read.blocks[i].points, whole.blocks[i].points);
    }
}

// A picture of one colour is not run through the detector at all, however large.
TEST_F(TileEdges, APlainPictureHasNoBlocks)
{
    const cv::Mat blank(6000, 1000, CV_8UC3, cv::Scalar(240, 240, 240));
    EXPECT_TRUE(engine_->detectImage(blank, holderLike()).blocks.empty());
}

}  // namespace
