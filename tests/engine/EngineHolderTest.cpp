// EngineHolder through the shared library, as the rest of the program uses it.
#include "engine/EngineHolder.h"

#include "EngineTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace engine_test;

namespace {

class Holder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        holder_ = new EngineHolder();
        if (!holder_->init()) {
            delete holder_;
            holder_ = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        releaseEngineHolder(holder_);
        holder_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(holder_, nullptr); }

    // Whether the recogniser puts a blank between a Latin word and a Chinese one is its own
    // call, so lines are compared without blanks; the blanks between Latin words are checked
    // on their own below.
    static std::string withoutSpaces(std::string s)
    {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    }
    static std::vector<std::string> texts(const std::vector<OcrBlock> &blocks)
    {
        std::vector<std::string> t;
        for (const OcrBlock &b : blocks)
            t.push_back(withoutSpaces(b.text));
        return t;
    }
    static std::vector<std::string> expectedLines()
    {
        std::vector<std::string> t;
        for (const std::string &line : fixtureLines())
            t.push_back(withoutSpaces(line));
        return t;
    }

    static EngineHolder *holder_;
};

EngineHolder *Holder::holder_ = nullptr;

TEST_F(Holder, RecognisesEveryLineUpright)
{
    const std::vector<OcrBlock> blocks = holder_->recognize(fixturePng());
    EXPECT_EQ(texts(blocks), expectedLines());
    bool latinLine = false;
    for (const OcrBlock &b : blocks)
        latinLine = latinLine || b.text == "The quick brown fox jumps over the lazy dog";
    EXPECT_TRUE(latinLine) << "blanks between Latin words were lost";
    for (const OcrBlock &b : blocks) {
        SCOPED_TRACE(b.text);
        ASSERT_EQ(b.box.size(), 8u);
        EXPECT_LT(b.box[0], b.box[2]);
        EXPECT_LT(b.box[1], b.box[7]);
        EXPECT_GE(b.score, 0.6f);
        EXPECT_EQ(b.angle, 0);
        EXPECT_GT(b.angleScore, 0.5f);
        EXPECT_EQ(b.end, "\n");
    }
    // Detection order runs top-down on this page.
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LT(blocks[i - 1].box[1], blocks[i].box[1]);
}

TEST_F(Holder, ReadsTheSamePageTurnedBy180Degrees)
{
    const std::vector<OcrBlock> blocks = holder_->recognize(turnedFixturePng());
    std::vector<std::string> got = texts(blocks);
    std::vector<std::string> expected = expectedLines();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (const OcrBlock &b : blocks) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.angle, 1);
        EXPECT_GT(b.angleScore, 0.5f);
    }
}

// Pixels handed over directly give exactly the blocks that the same picture as a BMP file gives.
TEST_F(Holder, PixelsGiveTheBlocksOfTheirBmpFile)
{
    const cv::Mat bgr = cv::imdecode(fixturePng(), cv::IMREAD_COLOR);
    std::vector<unsigned char> bmp;
    ASSERT_TRUE(cv::imencode(".bmp", bgr, bmp));
    const std::vector<OcrBlock> expected = holder_->recognize(bmp);
    ASSERT_EQ(texts(expected), expectedLines());

    // Rows further apart than the pixels need, as a picture library may keep them.
    cv::Mat rows(bgr.rows, bgr.cols + 3, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    cv::Mat bgrx = rows(cv::Rect(0, 0, bgr.cols, bgr.rows));
    cv::cvtColor(bgr, bgrx, cv::COLOR_BGR2BGRA);
    const std::vector<OcrBlock> got = holder_->recognizePixels(bgrx.data, bgrx.cols, bgrx.rows, bgrx.step);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].text, expected[i].text);
        EXPECT_EQ(got[i].box, expected[i].box);
        EXPECT_EQ(got[i].score, expected[i].score);
        EXPECT_EQ(got[i].angle, expected[i].angle);
        EXPECT_EQ(got[i].angleScore, expected[i].angleScore);
        EXPECT_EQ(got[i].end, "\n");
    }

    EXPECT_TRUE(holder_->recognizePixels(nullptr, 10, 10, 40).empty());
    EXPECT_TRUE(holder_->recognizePixels(bgrx.data, 0, bgrx.rows, bgrx.step).empty());
    EXPECT_TRUE(holder_->recognizePixels(bgrx.data, bgrx.cols, bgrx.rows, 4 * bgrx.cols - 1).empty());
    EngineHolder none;
    EXPECT_TRUE(none.recognizePixels(bgrx.data, bgrx.cols, bgrx.rows, bgrx.step).empty());
}

TEST_F(Holder, EmptyAndBrokenInputsGiveEmptyOrHarmlessLists)
{
    EXPECT_TRUE(holder_->recognize({}).empty());
    for (const BadInput &input : badInputs()) {
        SCOPED_TRACE(input.name);
        for (const OcrBlock &b : holder_->recognize(input.bytes))
            EXPECT_EQ(b.box.size(), 8u);
    }
    EngineHolder none;
    EXPECT_TRUE(none.recognize(fixturePng()).empty());
    EXPECT_EQ(none.handle(), nullptr);
}

TEST_F(Holder, TwoThreadsShareOneHolder)
{
    const std::vector<unsigned char> png = fixturePng();
    const std::vector<std::string> expected = expectedLines();
    auto work = [&] {
        std::vector<std::vector<std::string>> results;
        for (int i = 0; i < 2; ++i)
            results.push_back(texts(holder_->recognize(png)));
        return results;
    };
    auto a = std::async(std::launch::async, work);
    auto b = std::async(std::launch::async, work);
    for (const auto &r : a.get())
        EXPECT_EQ(r, expected);
    for (const auto &r : b.get())
        EXPECT_EQ(r, expected);
}

// Holds the lock inside recognition until released, to show tryRecognize never waits.
class BlockingHolder : public EngineHolder {
public:
    std::promise<void> entered;
    std::promise<void> release;

protected:
    std::vector<OcrBlock> recognizeLocked(const std::vector<unsigned char> &bytes) override
    {
        if (bytes.empty())
            throw std::runtime_error("fake engine failure");
        entered.set_value();
        release.get_future().wait();
        OcrBlock b;
        b.text = "fake";
        return {b};
    }
};

TEST(HolderLocking, TryRecognizeReportsBusyAtOnce)
{
    BlockingHolder holder;
    auto running = std::async(std::launch::async, [&] { return holder.recognize({1}); });
    holder.entered.get_future().wait();

    std::vector<OcrBlock> out(3);
    EXPECT_FALSE(holder.tryRecognize({1}, out));
    EXPECT_EQ(out.size(), 3u);

    holder.release.set_value();
    EXPECT_EQ(running.get().at(0).text, "fake");

    // Free again; errors from the engine reach the caller as exceptions.
    EXPECT_THROW(holder.tryRecognize({}, out), std::runtime_error);
    EXPECT_THROW(holder.recognize({}), std::runtime_error);
    EXPECT_EQ(out.size(), 3u);
}

} // namespace
