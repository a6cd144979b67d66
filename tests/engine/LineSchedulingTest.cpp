// Reading a page's lines side by side gives what reading them one after another gives.
#include "engine/OcrEngine.h"

#include "EngineTestImages.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using namespace engine_test;

namespace {

std::unique_ptr<OcrEngine> makeEngine(int threads, LineScheduling scheduling)
{
    auto engine = std::make_unique<OcrEngine>();
    engine->setThreadCount(threads, scheduling);
    engine->loadEmbedded();
    return engine;
}

struct Page {
    std::string name;
    std::vector<unsigned char> bytes;
};

std::vector<Page> pages()
{
    return {
        {"lines", fixturePng()},
        {"lines turned", turnedFixturePng()},
        // Upright lines that the orientation model calls turned: read both ways.
        {"misjudged", readFile(std::string(KARVO_TEST_DIR) + "/fixtures/misjudged.png")},
    };
}

// The runtime splits one run's sums differently over four threads than over one, so scores
// may differ in their last bits; everything else must be the same.
constexpr float kScoreTolerance = 1e-4f;

void expectSameBlocks(const EngineResult &expected, const EngineResult &got, bool exactScores)
{
    ASSERT_EQ(got.blocks.size(), expected.blocks.size());
    EXPECT_EQ(got.text, expected.text);
    for (size_t i = 0; i < expected.blocks.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        const EngineBlock &e = expected.blocks[i];
        const EngineBlock &g = got.blocks[i];
        EXPECT_EQ(g.text, e.text);
        EXPECT_EQ(g.points, e.points);
        EXPECT_EQ(g.boxScore, e.boxScore);
        EXPECT_EQ(g.angleIndex, e.angleIndex);
        ASSERT_EQ(g.charScores.size(), e.charScores.size());
        if (exactScores) {
            EXPECT_EQ(g.angleScore, e.angleScore);
            EXPECT_EQ(g.charScores, e.charScores);
        } else {
            EXPECT_NEAR(g.angleScore, e.angleScore, kScoreTolerance);
            for (size_t c = 0; c < e.charScores.size(); ++c)
                EXPECT_NEAR(g.charScores[c], e.charScores[c], kScoreTolerance) << "character " << c;
        }
    }
}

class LinesSideBySide : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        concurrent_ = makeEngine(4, LineScheduling::Concurrent).release();
        sequential_ = makeEngine(4, LineScheduling::Sequential).release();
    }
    static void TearDownTestSuite()
    {
        delete concurrent_;
        delete sequential_;
    }
    static EngineResult recognise(OcrEngine &engine, const std::vector<unsigned char> &bytes)
    {
        engine.detectMemoryEx(bytes.data(), bytes.size(), params());
        return engine.result();
    }
    static DetectParams params()
    {
        DetectParams p;
        p.unclipRatio = 1.5f;
        return p;
    }
    static OcrEngine *concurrent_;
    static OcrEngine *sequential_;
};

OcrEngine *LinesSideBySide::concurrent_ = nullptr;
OcrEngine *LinesSideBySide::sequential_ = nullptr;

TEST_F(LinesSideBySide, TheBudgetBecomesLinesInFlight)
{
    EXPECT_EQ(concurrent_->linesInFlight(), 4);
    EXPECT_EQ(sequential_->linesInFlight(), 1);
    EXPECT_EQ(makeEngine(1, LineScheduling::Concurrent)->linesInFlight(), 1);
}

TEST_F(LinesSideBySide, SideBySideReadsWhatOneAfterAnotherReads)
{
    for (const Page &page : pages()) {
        SCOPED_TRACE(page.name);
        const EngineResult expected = recognise(*sequential_, page.bytes);
        ASSERT_FALSE(expected.blocks.empty());
        expectSameBlocks(expected, recognise(*concurrent_, page.bytes), false);
    }
}

// The order in which the lines in flight finish must not matter: the same page gives the
// same blocks to the last bit, run after run, whatever the number of lines in flight.
TEST_F(LinesSideBySide, ResultsDoNotDependOnWhichLineFinishesFirst)
{
    const std::unique_ptr<OcrEngine> twoLines = makeEngine(2, LineScheduling::Concurrent);
    for (const Page &page : pages()) {
        SCOPED_TRACE(page.name);
        const EngineResult first = recognise(*concurrent_, page.bytes);
        for (int r = 0; r < 3; ++r)
            expectSameBlocks(first, recognise(*concurrent_, page.bytes), true);
        // Detection keeps its threads, so only the line models run as before.
        const EngineResult two = recognise(*twoLines, page.bytes);
        ASSERT_EQ(two.blocks.size(), first.blocks.size());
        for (size_t i = 0; i < first.blocks.size(); ++i) {
            EXPECT_EQ(two.blocks[i].text, first.blocks[i].text);
            EXPECT_EQ(two.blocks[i].angleIndex, first.blocks[i].angleIndex);
        }
    }
}

// Every line is read upright; a line the orientation model calls turned is read turned as well
// only where its upright reading is unsure: the misjudged upright lines are read once, the lines
// of a page on its head twice, and the turned readings win there.
TEST_F(LinesSideBySide, TurnedReadingsOnlyWhereTheUprightOneIsUnsure)
{
    const EngineResult misjudged =
        recognise(*concurrent_, readFile(std::string(KARVO_TEST_DIR) + "/fixtures/misjudged.png"));
    ASSERT_FALSE(misjudged.blocks.empty());
    EXPECT_EQ(concurrent_->lastTimes().secondReadings, 0u);
    for (const EngineBlock &b : misjudged.blocks)
        EXPECT_EQ(b.angleIndex, 0) << b.text;

    const EngineResult upright = recognise(*concurrent_, fixturePng());
    const EngineResult turned = recognise(*concurrent_, turnedFixturePng());
    ASSERT_EQ(turned.blocks.size(), upright.blocks.size());
    EXPECT_EQ(concurrent_->lastTimes().secondReadings, turned.blocks.size());
    std::multiset<std::string> expected, got;
    for (size_t i = 0; i < turned.blocks.size(); ++i) {
        EXPECT_EQ(turned.blocks[i].angleIndex, 1) << turned.blocks[i].text;
        expected.insert(upright.blocks[i].text);
        got.insert(turned.blocks[i].text);
    }
    EXPECT_EQ(got, expected);
}

// The workers are started with the engine, not per page, and end with it.
TEST(LinesSideBySideThreads, WorkersLiveAsLongAsTheEngine)
{
    auto workers = [] {
        int n = 0;
        if (DIR *dir = opendir("/proc/self/task")) {
            while (const dirent *entry = readdir(dir)) {
                std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
                std::string name;
                n += std::getline(comm, name) && name == "karvo-lines" ? 1 : 0;
            }
            closedir(dir);
        }
        return n;
    };
    EXPECT_EQ(workers(), 0);
    {
        const std::unique_ptr<OcrEngine> engine = makeEngine(4, LineScheduling::Concurrent);
        EXPECT_EQ(workers(), 3) << "the caller is the fourth line in flight";
        const std::vector<unsigned char> png = fixturePng();
        for (int r = 0; r < 2; ++r) {
            ASSERT_EQ(engine->detectMemoryEx(png.data(), png.size(), DetectParams()), 4);
            EXPECT_EQ(workers(), 3);
        }
    }
    EXPECT_EQ(workers(), 0);
}

}  // namespace
