// CTC decoding, the character list, option defaults, the orientation input and file input.
#include "engine/AngleNet.h"
#include "engine/CrnnNet.h"
#include "engine/DetectParams.h"
#include "engine/OcrEngine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// One step per class index; the chosen class scores 0.9, the others 0.1.
std::vector<float> steps(const std::vector<int> &classes, size_t k)
{
    std::vector<float> v;
    for (int c : classes)
        for (size_t i = 0; i < k; ++i)
            v.push_back(static_cast<int>(i) == c ? 0.9f : 0.1f);
    return v;
}

struct CtcCase {
    const char *name;
    std::vector<int> classes;
    std::string text;
};

TEST(DecodeCtc, GreedyDecodingTable)
{
    const std::vector<std::string> keys = {"#", "a", "b", " "};
    const CtcCase cases[] = {
        {"repeat with blank between", {1, 1, 0, 1}, "aa"},
        {"plain repeat", {1, 1, 1}, "a"},
        {"blank first", {0, 1}, "a"},
        {"first step emits", {2}, "b"},
        {"last class at last step", {1, 3}, "a "},
        {"all blank", {0, 0, 0}, ""},
        {"no steps", {}, ""},
    };
    for (const CtcCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TextLine line = decodeCtc(steps(c.classes, 4), c.classes.size(), 4, keys);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.charScores.size(), c.text.size());
        for (float s : line.charScores)
            EXPECT_FLOAT_EQ(s, 0.9f);
        EXPECT_EQ(line.time, 0.0);
    }
}

TEST(DecodeCtc, TiesAndClassesWithoutEntries)
{
    const std::vector<std::string> keys = {"#", "a", "b", " "};
    // Two equal maxima: the lower class index wins.
    const TextLine tie = decodeCtc({0.1f, 0.5f, 0.5f, 0.1f}, 1, 4, keys);
    EXPECT_EQ(tie.text, "a");

    // A shorter list drops classes beyond it, but they still break a repetition.
    const std::vector<std::string> shortKeys = {"#", "a"};
    EXPECT_EQ(decodeCtc(steps({2, 1, 1}, 4), 3, 4, shortKeys).text, "a");
    EXPECT_EQ(decodeCtc(steps({1, 3, 1}, 4), 3, 4, shortKeys).text, "aa");
    EXPECT_EQ(decodeCtc(steps({1, 2, 3}, 4), 3, 4, {}).text, "");

    // Multi-byte entries join without separator; scores are per character.
    const std::vector<std::string> cjk = {"#", "文", "字"};
    const TextLine line = decodeCtc({0, 0.8f, 0.1f, 0, 0.2f, 0.7f}, 2, 3, cjk);
    EXPECT_EQ(line.text, "文字");
    ASSERT_EQ(line.charScores.size(), 2u);
    EXPECT_FLOAT_EQ(line.charScores[0], 0.8f);
    EXPECT_FLOAT_EQ(line.charScores[1], 0.7f);

    // Fewer values than steps x classes: only whole steps are read.
    EXPECT_EQ(decodeCtc({0.1f, 0.9f, 0.1f, 0.1f}, 5, 3, keys).text, "a");
}

TEST(SplitKeys, LinesSeparatedByLineFeeds)
{
    EXPECT_EQ(splitKeys("#\na\n \n", 6), (std::vector<std::string>{"#", "a", " "}));
    EXPECT_EQ(splitKeys("#\na", 3), (std::vector<std::string>{"#", "a"}));
    EXPECT_EQ(splitKeys("a\n\nb\n", 5), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(splitKeys("", 0).empty());
    EXPECT_TRUE(splitKeys(nullptr, 10).empty());
}

TEST(ResolveOptions, DefaultsAndLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // sizeAsked: the caller chose maxSideLength, so its one run is kept at any scale
    // (legibleScale 0) instead of giving way to tiles as the default's may.
    struct Case {
        const char *name;
        OcrOptions in;
        DetectParams out;
        bool sizeAsked;
    };
    const Case cases[] = {
        {"all zero", {0, 0, 0.0f, 0.0f, 0.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
        {"negative zero floats", {0, 0, -0.0f, -0.0f, -0.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
        {"values kept", {10, 640, 0.5f, 0.2f, 1.5f, 1, 1}, {10, 640, 0.5f, 0.2f, 1.5f}, true},
        {"the default size asked for", {0, 1024, 0.0f, 0.0f, 0.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, true},
        {"negative padding", {-10, -1, 0.5f, 0.2f, 1.5f, 0, 0}, {0, -1, 0.5f, 0.2f, 1.5f}, true},
        {"huge padding", {5000, 2048, 0.7f, 0.4f, 3.0f, 0, 0}, {1000, 2048, 0.7f, 0.4f, 3.0f}, true},
        {"non-finite floats", {0, 0, nan, inf, -inf, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
        {"negative floats", {0, 0, -0.5f, -0.1f, -2.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DetectParams p = resolveOptions(&c.in);
        EXPECT_EQ(p.padding, c.out.padding);
        EXPECT_EQ(p.maxSideLength, c.out.maxSideLength);
        EXPECT_FLOAT_EQ(p.boxScoreThreshold, c.out.boxScoreThreshold);
        EXPECT_FLOAT_EQ(p.boxThreshold, c.out.boxThreshold);
        EXPECT_FLOAT_EQ(p.unclipRatio, c.out.unclipRatio);
        EXPECT_FLOAT_EQ(p.legibleScale, c.sizeAsked ? 0.0f : DetectParams::kLegibleScale);
    }
    const DetectParams none = resolveOptions(nullptr);
    EXPECT_EQ(none.padding, 50);
    EXPECT_FLOAT_EQ(none.unclipRatio, 2.0f);
    EXPECT_FLOAT_EQ(none.legibleScale, DetectParams::kLegibleScale);
    static_assert(sizeof(OcrOptions) == 28, "seven 4-byte fields, no padding");
}

TEST(AngleNet, DecisionNeedsAStrictlyGreaterTurnedScore)
{
    const AngleResult equal = AngleNet::decide(0.5f, 0.5f);
    EXPECT_EQ(equal.index, 0);
    EXPECT_FLOAT_EQ(equal.score, 0.5f);
    const AngleResult turned = AngleNet::decide(0.2f, 0.8f);
    EXPECT_EQ(turned.index, 1);
    EXPECT_FLOAT_EQ(turned.score, 0.8f);
    EXPECT_FLOAT_EQ(turned.scores[0], 0.2f);
    const AngleResult upright = AngleNet::decide(0.9f, 0.1f);
    EXPECT_EQ(upright.index, 0);
    EXPECT_FLOAT_EQ(upright.score, 0.9f);
}

TEST(AngleNet, InputKeepsTheAspectRatioAndPadsWithZeros)
{
    const size_t plane = 48 * 192;
    struct Case {
        cv::Size size;
        int width; // columns filled with image data
    };
    const Case cases[] = {{{100, 50}, 96}, {{1000, 10}, 192}, {{10, 100}, 5}, {{192, 48}, 192}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const cv::Mat white(c.size, CV_8UC3, cv::Scalar(255, 255, 255));
        const std::vector<float> v = AngleNet::prepareInput(white);
        ASSERT_EQ(v.size(), 3 * plane);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_FLOAT_EQ(v[ch * plane + 0], 1.0f);
            EXPECT_FLOAT_EQ(v[ch * plane + 47 * 192 + c.width - 1], 1.0f);
            if (c.width < 192) {
                EXPECT_FLOAT_EQ(v[ch * plane + 47 * 192 + c.width], 0.0f);
            }
        }
    }
    // Blue, green, red stay in stored order.
    const cv::Mat blue(48, 48, CV_8UC3, cv::Scalar(255, 0, 0));
    const std::vector<float> v = AngleNet::prepareInput(blue);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[plane], -1.0f);
    EXPECT_FLOAT_EQ(v[2 * plane], -1.0f);
}

TEST(MeanCharScore, EmptyLineScoresZero)
{
    TextLine line;
    EXPECT_EQ(meanCharScore(line), 0.0f);
    line.charScores = {0.5f, 1.0f};
    EXPECT_FLOAT_EQ(meanCharScore(line), 0.75f);
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/karvo-engine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

using ReadRegularFile = TempDir;

TEST_F(ReadRegularFile, RegularFilesOnly)
{
    const std::string file = dir_ + "/数据 1.bin";
    FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite("abc", 1, 3, f);
    std::fclose(f);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readRegularFile(file, bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 'b', 'c'}));

    const std::string empty = dir_ + "/empty";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    EXPECT_TRUE(readRegularFile(empty, bytes));
    EXPECT_TRUE(bytes.empty());

    // A FIFO without a writer would block a plain open(); a folder is no image either.
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readRegularFile(fifo, bytes));
    EXPECT_FALSE(readRegularFile(dir_, bytes));
    EXPECT_FALSE(readRegularFile(dir_ + "/missing", bytes));
}

} // namespace
