// EngineHolder through the shared library, as the rest of the program uses it.
#include "engine/EngineHolder.h"
#include "engine/EngineStart.h"

#include "EngineTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
    const std::vector<OcrBlock> blocks = holder_->recognize(pixelsOf(fixturePng()).view());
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

TEST_F(Holder, LinesOfARealPageKeepTheirBlanksAndApartBoxes)
{
    // Two paragraphs of a manual rendered at 150 dpi, lines 1.2 text heights apart. The
    // boxes that reach the layout must not reach into the next line's (the layout would take
    // the two lines for one row), while the cut that the recogniser reads stays wide
    // enough to keep the blanks between the words.
    std::vector<OcrBlock> blocks =
        holder_->recognize(pixelsOf(readFile(std::string(KARVO_TEST_DIR) + "/fixtures/paragraphs.png")).view());
    ASSERT_EQ(blocks.size(), 10u);
    auto top = [](const OcrBlock &b) { return std::min({b.box[1], b.box[3], b.box[5], b.box[7]}); };
    auto bottom = [](const OcrBlock &b) { return std::max({b.box[1], b.box[3], b.box[5], b.box[7]}); };
    std::sort(blocks.begin(), blocks.end(), [&](const OcrBlock &a, const OcrBlock &b) { return top(a) < top(b); });
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LT(bottom(blocks[i - 1]), top(blocks[i])) << blocks[i - 1].text << " / " << blocks[i].text;
    EXPECT_NE(blocks[0].text.find("This document contains an overview of how to write classes and packages"),
              std::string::npos)
        << blocks[0].text;
    EXPECT_NE(blocks[5].text.find("contains some general advice about writing classes and packages."),
              std::string::npos)
        << blocks[5].text;
}

TEST_F(Holder, ReadsTheSamePageTurnedBy180Degrees)
{
    const std::vector<OcrBlock> blocks = holder_->recognize(pixelsOf(turnedFixturePng()).view());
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

// Rows further apart than the pixels need (as a picture library may keep them) are read
// row by row: the gap after each row never shows in the result.
TEST_F(Holder, RowsWithGapsBetweenThemReadAsTheSamePicture)
{
    const std::vector<OcrBlock> tight = holder_->recognize(pixelsOf(fixturePng()).view());
    const std::vector<OcrBlock> apart = holder_->recognize(pixelsOf(fixturePng(), 12).view());
    ASSERT_EQ(texts(tight), expectedLines());
    ASSERT_EQ(apart.size(), tight.size());
    for (size_t i = 0; i < tight.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(apart[i].text, tight[i].text);
        EXPECT_EQ(apart[i].box, tight[i].box);
        EXPECT_EQ(apart[i].score, tight[i].score);
    }
}

TEST_F(Holder, ViewsWithoutPixelsAndBrokenInputsGiveEmptyLists)
{
    const Pixels page = pixelsOf(fixturePng());
    for (const PixelView &v : unreadableViews(page.view()))
        EXPECT_TRUE(holder_->recognize(v).empty());

    // Each broken input has one outcome: it decodes to pixels or it does not, and either way
    // the holder gives an empty list (none of them holds a line to read).
    const std::map<std::string, bool> decodes = {
        {"empty", false},    {"random bytes", false}, {"truncated PNG", false}, {"1 x 50000", true},
        {"50000 x 1", true}, {"6 x 6", true},         {"huge canvas", false},   {"zero canvas", false},
    };
    for (const BadInput &input : badInputs()) {
        SCOPED_TRACE(input.name);
        ASSERT_EQ(decodes.count(input.name), 1u) << "no expected outcome for this input";
        const Pixels pixels = pixelsOf(input.bytes);
        EXPECT_EQ(!pixels.bgrx.empty(), decodes.at(input.name));
        EXPECT_TRUE(holder_->recognize(pixels.view()).empty());
    }
    EngineHolder none;
    EXPECT_TRUE(none.recognize(page.view()).empty());
    EXPECT_EQ(none.handle(), nullptr);
}

TEST_F(Holder, TwoThreadsShareOneHolder)
{
    const Pixels page = pixelsOf(fixturePng());
    const std::vector<std::string> expected = expectedLines();
    auto work = [&] {
        std::vector<std::vector<std::string>> results;
        for (int i = 0; i < 2; ++i)
            results.push_back(texts(holder_->recognize(page.view())));
        return results;
    };
    auto a = std::async(std::launch::async, work);
    auto b = std::async(std::launch::async, work);
    for (const auto &r : a.get())
        EXPECT_EQ(r, expected);
    for (const auto &r : b.get())
        EXPECT_EQ(r, expected);
}

// The process's resident memory and its peak since the last resetPeakResident(), in kB.
long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST_F(Holder, AnIdleHolderHandsBackWhatItsRecognitionGrew)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory in its quarantine";
#endif
    const Pixels page = pixelsOf(fixtureOnPagePng());
    resetPeakResident();
    EXPECT_EQ(texts(holder_->recognize(page.view())), expectedLines());
    // Detection works on a page-sized input here and takes some 100 MB while it runs; kept,
    // that memory would stay with a resident window for nothing. The peak is taken from the
    // kernel, so it holds however soon the release comes.
    const long peak = statusKb("VmHWM:");
    ASSERT_GT(peak, 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long resident = statusKb("VmRSS:");
    while (resident > peak - 40 * 1024 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        resident = statusKb("VmRSS:");
    }
    EXPECT_LE(resident, peak - 40 * 1024) << "peak " << peak << " kB";
    // Grown again, the memory serves as before.
    EXPECT_EQ(texts(holder_->recognize(page.view())), expectedLines());
}

// Holds the lock inside recognition until released.
class BlockingHolder : public EngineHolder {
public:
    std::promise<void> entered;
    std::promise<void> release;

protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &pixels) override
    {
        if (!pixels.valid())
            throw std::runtime_error("fake engine failure");
        entered.set_value();
        release.get_future().wait();
        OcrBlock b;
        b.text = "fake";
        return {b};
    }
};

// Engine errors reach the caller as exceptions, and the line goes on after one.
TEST(HolderLine, EngineErrorsReachTheCaller)
{
    const unsigned char pixel[4] = {255, 255, 255, 0};
    BlockingHolder holder;
    holder.release.set_value();
    EXPECT_THROW(holder.recognize(PixelView()), std::runtime_error);
    EXPECT_FALSE(holder.inUse());
    EXPECT_EQ(holder.recognize(PixelView{pixel, 1, 1, 4}).at(0).text, "fake");
}

// Each recognition tells, by its picture's one pixel, who it is, and runs until let go.
class LineHolder : public EngineHolder {
public:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;  // who ran, in turn
    int running = -1;
    int released = 0;  // recognitions let go so far

    void waitRunning(int who)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return running == who; });
    }
    void releaseOne()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++released;
        changed.notify_all();
    }

protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &pixels) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int who = pixels.bgrx[0];
        order.push_back(who);
        running = who;
        changed.notify_all();
        const int mine = int(order.size());
        changed.wait(lock, [&] { return released >= mine; });
        running = -1;
        return {};
    }
};

void waitFor(const std::function<bool()> &done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A recognition that finds the engine in use waits in line and runs in the order it came; one
// whose stop is set leaves the line without running, and the line goes on without it. A
// waiting recognition is told that it waits, then that its turn has come.
TEST(HolderLine, RecognitionsTakeTurnsInTheOrderTheyCame)
{
    LineHolder holder;
    EXPECT_FALSE(holder.inUse());
    unsigned char pixels[6][4];
    for (int i = 0; i < 6; ++i) {
        pixels[i][0] = static_cast<unsigned char>(i);
        pixels[i][1] = pixels[i][2] = pixels[i][3] = 0;
    }
    const auto view = [&](int i) { return PixelView{pixels[i], 1, 1, 4}; };

    std::atomic<bool> leave{false};
    std::vector<std::string> news[6];
    std::mutex newsMutex;
    std::vector<std::future<bool>> done;
    // The first finds the engine free and is told nothing.
    const auto start = [&](int i, bool leaves) {
        EngineHolder::TurnWait wait;
        if (leaves)
            wait.stop = [&] { return leave.load(); };
        wait.news = [&, i](bool waiting) {
            std::lock_guard<std::mutex> lock(newsMutex);
            news[i].push_back(waiting ? "waiting" : "turn");
        };
        done.push_back(std::async(std::launch::async,
                                  [&holder, &view, i, wait] { return holder.recognize(view(i), wait).has_value(); }));
    };
    start(0, false);
    holder.waitRunning(0);
    EXPECT_TRUE(holder.inUse());
    // Each joins the line before the next comes, so the order they came is known.
    for (int i = 1; i < 6; ++i) {
        start(i, i == 3);
        waitFor([&] { return holder.waitingTurns() == i; });
    }
    leave = true;
    waitFor([&] { return holder.waitingTurns() == 4; });
    EXPECT_FALSE(done[3].get());

    for (int i = 0; i < 5; ++i)
        holder.releaseOne();
    for (int i : {0, 1, 2, 4, 5})
        EXPECT_TRUE(done[i].get());
    EXPECT_EQ(holder.order, (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_TRUE(holder.waitIdle(600000));
    EXPECT_FALSE(holder.inUse());
    EXPECT_TRUE(news[0].empty());
    for (int i : {1, 2, 4, 5})
        EXPECT_EQ(news[i], (std::vector<std::string>{"waiting", "turn"})) << i;
    EXPECT_EQ(news[3], (std::vector<std::string>{"waiting"}));
}

// Destroying a holder waits for the recognition under way: a worker that its owner stopped
// waiting for may still be reading with it. The fake's recognition ends only once the holder's
// destruction has begun; everything it touches lives outside the holder, whose own members are
// gone by then.
struct DestructionGate {
    std::promise<void> entered;
    std::promise<void> destroying;
    std::atomic<bool> recognitionDone{false};
};
DestructionGate *gate = nullptr;

class DyingHolder : public EngineHolder {
public:
    ~DyingHolder() override { gate->destroying.set_value(); }

protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &) override
    {
        gate->entered.set_value();
        gate->destroying.get_future().wait();
        gate->recognitionDone = true;
        return {};
    }
};

TEST(HolderLocking, DestructionWaitsForTheRecognitionUnderWay)
{
    DestructionGate g;
    gate = &g;
    const unsigned char pixel[4] = {255, 255, 255, 0};
    auto *holder = new DyingHolder;
    std::thread worker([holder, view = PixelView{pixel, 1, 1, 4}] { holder->recognize(view); });
    g.entered.get_future().wait();
    delete holder;
    EXPECT_TRUE(g.recognitionDone.load()) << "the holder was destroyed under a running recognition";
    worker.join();
    gate = nullptr;
}

// An engine started ahead on its own thread: the holder takes it, with the lines its loading
// held back; a start that was never taken is destroyed with its object; without one pending
// the holder makes its own.
TEST(HolderStart, TheHolderTakesTheEngineStartedForIt)
{
    EngineStart start;
    EXPECT_FALSE(start.pending());
    start.begin();
    start.begin();  // one engine, not two
    EXPECT_TRUE(start.pending());
    EngineHolder holder;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(holder.init(&start));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(start.pending());
    EXPECT_NE(err.find("DbNet: Loading embedded model"), std::string::npos) << err;
    EXPECT_NE(err.find("CrnnNet: total keys size(6625)"), std::string::npos) << err;
    EXPECT_EQ(holder.recognize(pixelsOf(oneLinePng()).view()).size(), 1u);

    EngineHolder own;
    EXPECT_TRUE(own.init(&start));
    EXPECT_EQ(own.recognize(pixelsOf(oneLinePng()).view()).size(), 1u);

    EngineStart untaken;
    untaken.begin();
}

}  // namespace
