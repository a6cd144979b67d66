// A picture handed over as pixels is read exactly as the same picture handed over as a BMP
// file: the pixels are what decoding the file gives, so no result may change.
#include "engine/OcrEngine.h"

#include "EngineTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <memory>
#include <string>

using namespace engine_test;

namespace {

class PixelInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        engine_ = new OcrEngine();
        engine_->setThreadCount(4);
        engine_->loadEmbedded();
    }
    static void TearDownTestSuite()
    {
        delete engine_;
        engine_ = nullptr;
    }
    static OcrEngine *engine_;
};

OcrEngine *PixelInput::engine_ = nullptr;

// The same default parameters go to both paths, so only the form of the input can differ.
TEST_F(PixelInput, PixelsGiveExactlyTheResultOfTheirBmpFile)
{
    const DetectParams params;
    for (const auto &page :
         {std::make_pair("lines", fixturePng()), std::make_pair("turned", turnedFixturePng()),
          std::make_pair("misjudged", readFile(std::string(KARVO_TEST_DIR) + "/fixtures/misjudged.png"))}) {
        SCOPED_TRACE(page.first);
        std::vector<unsigned char> bmp;
        // BMP is lossless, so the re-encoded file decodes to exactly the pixels the engine is
        // later handed, and its result is the reference.
        ASSERT_TRUE(cv::imencode(".bmp", cv::imdecode(page.second, cv::IMREAD_COLOR), bmp));
        ASSERT_GT(engine_->detectMemoryEx(bmp.data(), bmp.size(), params), 0);
        // Held by value because the pixel run that follows replaces the engine's result.
        const EngineResult fromFile = engine_->result();
        const std::string fileText = engine_->resultText();

        const Pixels pixels = pixelsOf(page.second, 8);
        // The counts must match before the loop, which indexes the pixel blocks by the file's
        // count.
        ASSERT_EQ(engine_->detectPixelsEx(pixels.view(), params), int(fromFile.blocks.size()));
        EXPECT_FALSE(engine_->lastInputUndecodable());
        EXPECT_EQ(engine_->resultText(), fileText);
        const EngineResult &fromPixels = engine_->result();
        for (size_t i = 0; i < fromFile.blocks.size(); ++i) {
            SCOPED_TRACE(i);
            const EngineBlock &a = fromFile.blocks[i];
            const EngineBlock &b = fromPixels.blocks[i];
            EXPECT_EQ(b.text, a.text);
            EXPECT_EQ(b.points, a.points);
            // Scores are compared exactly, with no tolerance: the two inputs must compute bit for
            // bit the same.
            EXPECT_EQ(b.boxScore, a.boxScore);
            EXPECT_EQ(b.charScores, a.charScores);
            EXPECT_EQ(b.angleIndex, a.angleIndex);
            EXPECT_EQ(b.angleScore, a.angleScore);
        }
    }
}

TEST_F(PixelInput, ViewsTheEngineCannotReadClearTheResult)
{
    const Pixels page = pixelsOf(fixturePng());
    const DetectParams params;
    for (const PixelView &v : unreadableViews(page.view())) {
        // Each view is tried right after a readable page, so the checks see a result cleared from
        // one that held blocks, not one that was already empty.
        ASSERT_GT(engine_->detectPixelsEx(page.view(), params), 0);
        EXPECT_EQ(engine_->detectPixelsEx(v, params), 0);
        EXPECT_TRUE(engine_->lastInputUndecodable());
        EXPECT_TRUE(engine_->result().blocks.empty());
        EXPECT_TRUE(engine_->resultText().empty());
    }
}

}  // namespace
