// The exported functions over the real embedded models.
#include "engine/karvo_ocr.h"

#include "EngineTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

using namespace engine_test;

namespace {

class OcrApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = OcrInitEmbedded(4); }
    static void TearDownTestSuite()
    {
        OcrDestroy(engine_);
        engine_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(engine_, nullptr); }

    static std::string blockText(void *h, int i)
    {
        const int n = OcrGetBlockText(h, i, nullptr, 0);
        std::string text(static_cast<size_t>(n) + 1, '\0');
        OcrGetBlockText(h, i, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        return text;
    }
    static std::string resultText(void *h)
    {
        std::string text(static_cast<size_t>(OcrGetLen(h)), '\0');
        const int n = OcrGetResult(h, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(n));
        return text;
    }
    int detectFixture()
    {
        const std::vector<unsigned char> png = fixturePng();
        return OcrDetectMemEx(engine_, png.data(), static_cast<int>(png.size()), nullptr);
    }
    // A quick recognition that leaves one block behind.
    int detectOneLine()
    {
        const std::vector<unsigned char> png = oneLinePng();
        return OcrDetectMemEx(engine_, png.data(), static_cast<int>(png.size()), nullptr);
    }

    static void *engine_;
};

void *OcrApi::engine_ = nullptr;

TEST_F(OcrApi, RecognisesTheFixtureLines)
{
    const std::vector<std::string> expected = fixtureLines();
    ASSERT_EQ(detectFixture(), static_cast<int>(expected.size()));
    std::string joined;
    for (int i = 0; i < OcrGetBlockCount(engine_); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blockText(engine_, i), expected[static_cast<size_t>(i)]);
        joined += expected[static_cast<size_t>(i)];

        int box[8];
        ASSERT_EQ(OcrGetBlockBox(engine_, i, box), 8);
        EXPECT_LT(box[0], box[2]);  // top-left left of top-right
        EXPECT_LT(box[1], box[7]);  // top-left above bottom-left
        EXPECT_GE(OcrGetBlockScore(engine_, i), 0.6f);
        EXPECT_LE(OcrGetBlockScore(engine_, i), 1.0f);
        EXPECT_EQ(OcrGetBlockAngle(engine_, i), 0);
        EXPECT_GT(OcrGetBlockAngleScore(engine_, i), 0.5f);

        std::vector<float> scores(256, -1.0f);
        const int k = OcrGetBlockCharScores(engine_, i, scores.data(), 256);
        EXPECT_GT(k, 0);
        EXPECT_LE(static_cast<size_t>(k), expected[static_cast<size_t>(i)].size());
        for (int c = 0; c < k; ++c) {
            EXPECT_GT(scores[static_cast<size_t>(c)], 0.0f);
            EXPECT_LE(scores[static_cast<size_t>(c)], 1.0f);
        }
    }
    // The Ex form joins the texts without separators.
    EXPECT_EQ(resultText(engine_), joined);
    EXPECT_EQ(OcrGetLen(engine_), static_cast<int>(joined.size()) + 1);
}

// The orientation model calls some upright lines turned (here the invoice line: about 0.85
// for "turned"). Such a line is read both ways and the upright reading wins; the block then
// reports class 0 with the model's (low) upright output.
TEST_F(OcrApi, UprightLinesCalledTurnedAreStillReadUpright)
{
    const std::vector<unsigned char> png = readFile(std::string(KARVO_TEST_DIR) + "/fixtures/misjudged.png");
    ASSERT_EQ(OcrDetectMemEx(engine_, png.data(), static_cast<int>(png.size()), nullptr), 3);
    auto squeeze = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    };
    EXPECT_EQ(squeeze(blockText(engine_, 0)), "InvoiceNo.88421-ADate:2026-12-14Total:USD1,299.00");
    EXPECT_EQ(OcrGetBlockAngle(engine_, 0), 0);
    EXPECT_LT(OcrGetBlockAngleScore(engine_, 0), 0.5f);
    EXPECT_EQ(squeeze(blockText(engine_, 1)), "Thequickbrownfoxjumpsoverthelazydog.0123456789");
    EXPECT_EQ(OcrGetBlockAngle(engine_, 1), 0);
}

TEST_F(OcrApi, BufferAndCountArguments)
{
    ASSERT_GT(detectFixture(), 0);
    const int n = OcrGetBlockText(engine_, 0, nullptr, 0);
    ASSERT_GT(n, 0);
    std::vector<char> buffer(static_cast<size_t>(n) + 8, 'x');
    // Too small by one: nothing written, length still reported.
    EXPECT_EQ(OcrGetBlockText(engine_, 0, buffer.data(), n), n);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(OcrGetBlockText(engine_, 0, buffer.data(), n + 1), n);
    EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
    EXPECT_EQ(OcrGetBlockText(engine_, 0, nullptr, 100), 0);  // bytes asked for, nowhere to put them

    // The scores copied are the smaller of the count asked for and the line's characters; a
    // count of zero or below copies nothing and comes back as it went.
    const int characters = OcrGetBlockCharScores(engine_, 0, std::vector<float>(256).data(), 256);
    ASSERT_GT(characters, 2);
    struct ScoresCase {
        int maxCount;
        int returned;
    };
    const ScoresCase scoresCases[] = {{-3, -3}, {-1, -1}, {0, 0}, {2, 2}, {characters, characters}, {256, characters}};
    for (const ScoresCase &c : scoresCases) {
        SCOPED_TRACE(c.maxCount);
        std::vector<float> scores(257, -1.0f);
        EXPECT_EQ(OcrGetBlockCharScores(engine_, 0, scores.data(), c.maxCount), c.returned);
        for (int i = 0; i < 257; ++i) {
            if (i < c.returned)
                EXPECT_GT(scores[static_cast<size_t>(i)], 0.0f) << i;
            else
                EXPECT_EQ(scores[static_cast<size_t>(i)], -1.0f) << i;
        }
    }
    EXPECT_EQ(OcrGetBlockCharScores(engine_, 0, nullptr, 2), 0);  // scores asked for, nowhere to put them
    EXPECT_EQ(OcrGetBlockCharScores(engine_, 0, nullptr, -3), -3);
    EXPECT_EQ(OcrGetBlockBox(engine_, 0, nullptr), 0);

    const int len = OcrGetLen(engine_) - 1;
    std::vector<char> result(static_cast<size_t>(len) + 1, 'x');
    EXPECT_EQ(OcrGetResult(engine_, result.data(), len), len);
    EXPECT_EQ(result[0], 'x');
    EXPECT_EQ(OcrGetResult(engine_, nullptr, 1000), 0);
    EXPECT_EQ(OcrGetResult(engine_, nullptr, 0), len);

    char *copy = nullptr;
    EXPECT_EQ(OcrGetResultMem(engine_, &copy), len);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::strlen(copy), static_cast<size_t>(len));
    std::free(copy);
    EXPECT_EQ(OcrGetResultMem(engine_, nullptr), 0);
}

TEST_F(OcrApi, OutOfRangeIndexesAndNullHandles)
{
    ASSERT_EQ(detectFixture(), 4);
    int box[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    float scores[4] = {7, 7, 7, 7};
    char text[16] = "untouched";
    for (int index : {-1, 4, 5, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(OcrGetBlockText(engine_, index, text, sizeof text), 0);
        EXPECT_EQ(OcrGetBlockScore(engine_, index), 0.0f);
        EXPECT_EQ(OcrGetBlockBox(engine_, index, box), 0);
        EXPECT_EQ(OcrGetBlockCharScores(engine_, index, scores, 4), 0);
        EXPECT_EQ(OcrGetBlockAngle(engine_, index), -1);
        EXPECT_EQ(OcrGetBlockAngleScore(engine_, index), 0.0f);
    }
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(box[0], 7);
    EXPECT_EQ(scores[0], 7.0f);

    const std::vector<unsigned char> png = fixturePng();
    char *copy = reinterpret_cast<char *>(0x1);
    EXPECT_EQ(OcrDetectMemEx(nullptr, png.data(), static_cast<int>(png.size()), nullptr), 0);
    EXPECT_FALSE(OcrDetectMem(nullptr, png.data(), static_cast<int>(png.size()), nullptr));
    EXPECT_FALSE(OcrDetect(nullptr, "", fixturePath().c_str(), nullptr));
    EXPECT_EQ(OcrDetectEx(nullptr, "", fixturePath().c_str(), nullptr), 0);
    EXPECT_EQ(OcrGetBlockCount(nullptr), 0);
    EXPECT_EQ(OcrGetLen(nullptr), 0);
    EXPECT_EQ(OcrGetResult(nullptr, text, sizeof text), 0);
    EXPECT_EQ(OcrGetResultMem(nullptr, &copy), 0);
    EXPECT_EQ(copy, reinterpret_cast<char *>(0x1));
    EXPECT_EQ(OcrGetBlockText(nullptr, 0, text, sizeof text), 0);
    EXPECT_EQ(OcrGetBlockAngle(nullptr, 0), -1);
    EXPECT_EQ(OcrInit(nullptr, "a", "b", "c", 1), nullptr);
    OcrDestroy(nullptr);

    // Null pointers with a live engine.
    EXPECT_EQ(OcrDetectMemEx(engine_, nullptr, 100, nullptr), 0);
    EXPECT_FALSE(OcrDetect(engine_, nullptr, "x", nullptr));
    EXPECT_EQ(OcrDetectEx(engine_, "", nullptr, nullptr), 0);
}

TEST_F(OcrApi, PlainDetectSetsOnlyTheText)
{
    ASSERT_EQ(detectFixture(), 4);
    const std::vector<unsigned char> png = fixturePng();
    ASSERT_TRUE(OcrDetectMem(engine_, png.data(), static_cast<int>(png.size()), nullptr));
    // The plain form ends every text with a line feed and leaves the block record alone.
    std::string expected;
    for (const std::string &line : fixtureLines())
        expected += line + "\n";
    EXPECT_EQ(resultText(engine_), expected);
    EXPECT_EQ(OcrGetBlockCount(engine_), 4);
    ASSERT_EQ(detectOneLine(), 1);
    ASSERT_TRUE(OcrDetectMem(engine_, png.data(), static_cast<int>(png.size()), nullptr));
    EXPECT_EQ(OcrGetBlockCount(engine_), 1);
}

TEST_F(OcrApi, BadInputsNeverCrash)
{
    // None of them holds anything to read. One that decodes is a picture without text (no
    // blocks, empty text); one that does not leaves the last result as it was.
    ASSERT_EQ(detectOneLine(), 1);
    const std::string line = blockText(engine_, 0);
    for (const BadInput &input : badInputs()) {
        SCOPED_TRACE(input.name);
        ASSERT_EQ(detectOneLine(), 1);
        EXPECT_EQ(OcrDetectMemEx(engine_, input.bytes.data(), static_cast<int>(input.bytes.size()), nullptr), 0);
        if (OcrGetBlockCount(engine_) == 0) {
            EXPECT_EQ(OcrGetLen(engine_), 1);
        } else {
            EXPECT_EQ(OcrGetBlockCount(engine_), 1);
            EXPECT_EQ(blockText(engine_, 0), line);
            EXPECT_EQ(resultText(engine_), line);
        }
    }
    // Extreme options on a real image. A negative border is none, a negative size and zero
    // thresholds are the defaults: the lines are read (without a border the gap after
    // "Karvo" may be missed, so spaces do not count).
    const std::vector<unsigned char> png = fixturePng();
    const std::vector<std::string> lines = fixtureLines();
    auto withoutSpaces = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    const OcrOptions negative = {-10, -5, 0.0f, 0.0f, 0.0f, 0, 0};
    ASSERT_EQ(OcrDetectMemEx(engine_, png.data(), static_cast<int>(png.size()), &negative),
              static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(withoutSpaces(blockText(engine_, static_cast<int>(i))), withoutSpaces(lines[i]));
    // A detector input of one pixel holds no line.
    const OcrOptions onePixel = {5, 1, 0.99f, 0.99f, 100.0f, 0, 0};
    EXPECT_EQ(OcrDetectMemEx(engine_, png.data(), static_cast<int>(png.size()), &onePixel), 0);
    // No size limit and thresholds next to nothing: still one block per line.
    const OcrOptions unbounded = {1, INT_MAX, 1e-6f, 1e-6f, 1e-6f, 0, 0};
    EXPECT_EQ(OcrDetectMemEx(engine_, png.data(), static_cast<int>(png.size()), &unbounded),
              static_cast<int>(lines.size()));
}

class OcrApiFiles : public OcrApi {
protected:
    void SetUp() override
    {
        OcrApi::SetUp();
        char tmpl[] = "/tmp/karvo-api-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = std::string(tmpl) + "/";
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    void write(const std::string &name, const std::vector<unsigned char> &bytes)
    {
        std::ofstream(dir_ + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string dir_;
};

TEST_F(OcrApiFiles, PathsAreDirectoryPlusNameAndOnlyRegularFilesAreRead)
{
    write("识别 图片.png", fixturePng());
    EXPECT_EQ(OcrDetectEx(engine_, dir_.c_str(), "识别 图片.png", nullptr), 4);
    EXPECT_EQ(blockText(engine_, 1), fixtureLines()[1]);
    EXPECT_TRUE(OcrDetect(engine_, "", (dir_ + "识别 图片.png").c_str(), nullptr));

    ASSERT_EQ(mkfifo((dir_ + "fifo.png").c_str(), 0600), 0);
    write("empty.png", {});
    write("text.png", {'h', 'e', 'l', 'l', 'o'});
    // The first failure follows a successful detection and must clear its blocks.
    ASSERT_EQ(detectOneLine(), 1);
    for (const char *name : {"fifo.png", "empty.png", "text.png", "missing.png", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OcrDetectEx(engine_, dir_.c_str(), name, nullptr), 0);
        EXPECT_EQ(OcrGetBlockCount(engine_), 0);
        EXPECT_EQ(OcrGetLen(engine_), 1);
        EXPECT_FALSE(OcrDetect(engine_, dir_.c_str(), name, nullptr));
    }
}

// What a detect call that finds nothing leaves of the result before it. The plain forms never
// touch the blocks and keep the text unless they found one; bytes that do not decode change
// nothing in either form; the Ex forms empty both for a picture without text, and OcrDetectEx
// for a file that cannot be read or decoded.
TEST_F(OcrApiFiles, WhatAFailedDetectLeavesOfTheLastResult)
{
    const std::vector<unsigned char> blank = encodePng(cv::Mat(200, 300, CV_8UC3, cv::Scalar(255, 255, 255)));
    const std::vector<unsigned char> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    write("blank.png", blank);
    write("junk.png", junk);
    const char *dir = dir_.c_str();
    struct Case {
        const char *name;
        std::function<int()> call;
        bool keeps;  // else: no blocks and an empty text
    };
    const Case cases[] = {
        {"OcrDetect, missing file", [&] { return int(OcrDetect(engine_, dir, "missing.png", nullptr)); }, true},
        {"OcrDetect, file that does not decode", [&] { return int(OcrDetect(engine_, dir, "junk.png", nullptr)); },
         true},
        {"OcrDetect, no file name", [&] { return int(OcrDetect(engine_, dir, nullptr, nullptr)); }, true},
        {"OcrDetect, picture without text", [&] { return int(OcrDetect(engine_, dir, "blank.png", nullptr)); }, true},
        {"OcrDetectMem, bytes that do not decode",
         [&] { return int(OcrDetectMem(engine_, junk.data(), int(junk.size()), nullptr)); }, true},
        {"OcrDetectMem, no bytes", [&] { return int(OcrDetectMem(engine_, junk.data(), 0, nullptr)); }, true},
        {"OcrDetectMem, picture without text",
         [&] { return int(OcrDetectMem(engine_, blank.data(), int(blank.size()), nullptr)); }, true},
        {"OcrDetectMemEx, bytes that do not decode",
         [&] { return OcrDetectMemEx(engine_, junk.data(), int(junk.size()), nullptr); }, true},
        {"OcrDetectMemEx, no bytes", [&] { return OcrDetectMemEx(engine_, junk.data(), 0, nullptr); }, true},
        {"OcrDetectMemEx, null bytes", [&] { return OcrDetectMemEx(engine_, nullptr, 100, nullptr); }, true},
        {"OcrDetectMemEx, picture without text",
         [&] { return OcrDetectMemEx(engine_, blank.data(), int(blank.size()), nullptr); }, false},
        {"OcrDetectEx, missing file", [&] { return OcrDetectEx(engine_, dir, "missing.png", nullptr); }, false},
        {"OcrDetectEx, file that does not decode", [&] { return OcrDetectEx(engine_, dir, "junk.png", nullptr); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(detectOneLine(), 1);
        const std::string line = blockText(engine_, 0);
        ASSERT_FALSE(line.empty());
        int box[8];
        ASSERT_EQ(OcrGetBlockBox(engine_, 0, box), 8);
        EXPECT_EQ(c.call(), 0);
        if (c.keeps) {
            ASSERT_EQ(OcrGetBlockCount(engine_), 1);
            EXPECT_EQ(blockText(engine_, 0), line);
            int after[8];
            ASSERT_EQ(OcrGetBlockBox(engine_, 0, after), 8);
            EXPECT_TRUE(std::equal(box, box + 8, after));
            EXPECT_EQ(resultText(engine_), line);
        } else {
            EXPECT_EQ(OcrGetBlockCount(engine_), 0);
            EXPECT_EQ(OcrGetBlockText(engine_, 0, nullptr, 0), 0);
            EXPECT_EQ(OcrGetLen(engine_), 1);
        }
    }
}

TEST_F(OcrApiFiles, InitFromFilesChecksTheCharacterList)
{
    const std::string models = std::string(KARVO_SOURCE_DIR) + "/resources/models/";
    const std::string det = models + "det.onnx", cls = models + "cls.onnx", rec = models + "rec.onnx";

    // A list file carries neither the blank placeholder nor the trailing space.
    std::vector<unsigned char> keys = readFile(models + "keys.txt");
    const std::string all(keys.begin(), keys.end());
    const std::string inner = all.substr(2, all.size() - 2 - 2);
    write("keys.txt", std::vector<unsigned char>(inner.begin(), inner.end()));
    void *fromFiles = OcrInit(det.c_str(), cls.c_str(), rec.c_str(), (dir_ + "keys.txt").c_str(), 2);
    ASSERT_NE(fromFiles, nullptr);
    const std::vector<unsigned char> png = fixturePng();
    ASSERT_EQ(OcrDetectMemEx(fromFiles, png.data(), static_cast<int>(png.size()), nullptr), 4);
    EXPECT_EQ(blockText(fromFiles, 0), fixtureLines()[0]);
    OcrDestroy(fromFiles);

    // Lists that would give empty or shifted texts refuse the engine.
    // The embedded form (with "#" and " ") as a list file is off by two.
    write("empty.txt", {});
    for (const std::string &keysPath : {models + "keys.txt", dir_ + "empty.txt", dir_ + "missing.txt"}) {
        SCOPED_TRACE(keysPath);
        EXPECT_EQ(OcrInit(det.c_str(), cls.c_str(), rec.c_str(), keysPath.c_str(), 2), nullptr);
    }
    EXPECT_EQ(OcrInit((dir_ + "missing.onnx").c_str(), cls.c_str(), rec.c_str(), (dir_ + "keys.txt").c_str(), 2),
              nullptr);
    EXPECT_EQ(OcrInit(det.c_str(), cls.c_str(), (dir_ + "keys.txt").c_str(), (dir_ + "keys.txt").c_str(), 2), nullptr);
}

TEST(OcrApiFresh, EmptyResultBeforeAnyDetect)
{
    void *engine = OcrInitEmbedded(1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(OcrGetBlockCount(engine), 0);
    EXPECT_EQ(OcrGetLen(engine), 1);
    char buffer[1] = {'x'};
    EXPECT_EQ(OcrGetResult(engine, buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(OcrGetBlockAngle(engine, 0), -1);
    OcrDestroy(engine);
}

}  // namespace
