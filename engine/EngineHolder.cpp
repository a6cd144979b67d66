#include "EngineHolder.h"

#include "EngineStart.h"
#include "OcrEngine.h"
#include "karvo_ocr.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The options of every recognition in the program. The reported boxes grow by 1.0, half
// the engine's default: grown further, the boxes of neighbouring lines overlap and the
// layout takes two lines for one row. The recogniser reads a wider cut (1.5): from a
// cut as tight as the reported box it drops the blanks between Latin words and a line's
// last punctuation mark.
DetectParams holderParams()
{
    DetectParams p;
    p.padding = 50;
    p.maxSideLength = 1024;
    p.boxScoreThreshold = 0.6f;
    p.boxThreshold = 0.3f;
    p.unclipRatio = 1.0f;
    p.cropUnclipRatio = 1.5f;
    return p;
}

// Arms the holder's idle release when a recognition is over, before its lock is let go: the
// holder's destructor takes the lock before it drops the release, so no recognition can touch
// a release that is gone.
struct TouchWhenDone {
    IdleAction &idle;
    ~TouchWhenDone() { idle.touch(); }
};

}  // namespace

EngineHolder::EngineHolder()
    : idleRelease_(std::make_unique<IdleAction>(kQuietBeforeRelease, [this] { releaseIdleMemory(); }))
{}

EngineHolder::~EngineHolder()
{
    // A worker the HTTP service gave up waiting for may still be inside a recognition; once
    // the lock is ours, it has armed the release for the last time.
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the engine goes: a release under way finishes (it only tries the lock, so it
    // gives up at once while we hold it), none starts.
    idleRelease_.reset();
    if (handle_) {
        OcrDestroy(handle_);
        handle_ = nullptr;
    }
}

bool EngineHolder::init(EngineStart *start)
{
    void *h = nullptr;
    if (start && start->pending()) {
        // Its lines were held back so that they come where a load started here would write them.
        const EngineStart::Made made = start->take();
        std::fputs(made.lines.c_str(), stderr);
        h = made.handle;
    } else {
        h = OcrInitEmbedded(EngineStart::kThreadCount);
    }
    if (!h) {
        std::fprintf(stderr, "Failed to initialize OCR engine\n");
        std::fflush(stderr);
        return false;
    }
    adopt(h);
    return true;
}

void EngineHolder::adopt(void *handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ && handle_ != handle)
        OcrDestroy(handle_);
    handle_ = handle;
}

std::vector<OcrBlock> EngineHolder::recognize(const PixelView &pixels)
{
    return *recognize(pixels, TurnWait());
}

std::optional<std::vector<OcrBlock>> EngineHolder::recognize(const PixelView &pixels, const TurnWait &wait)
{
    if (!takeTurn(wait))
        return std::nullopt;
    // The turn orders the recognitions; the lock keeps the idle release and a new handle
    // apart from the one that runs. The turn ends before the lock is let go: the holder's
    // destructor takes the lock, so no recognition can touch a line that is gone.
    std::lock_guard<std::mutex> lock(mutex_);
    struct EndTurn {
        EngineHolder &holder;
        ~EndTurn() { holder.endTurn(); }
    } turn{*this};
    const TouchWhenDone done{*idleRelease_};
    return recognizeLocked(pixels);
}

namespace {

// How often a waiting recognition asks whether it is to leave the line: its client gone, the
// window closing. Well under what anyone would notice.
constexpr std::chrono::milliseconds kStopPollInterval{20};

}  // namespace

bool EngineHolder::takeTurn(const TurnWait &wait)
{
    std::unique_lock<std::mutex> lock(lineMutex_);
    const std::uint64_t ticket = nextTicket_++;
    line_.push_back(ticket);
    if (line_.front() == ticket)
        return true;
    if (wait.news) {
        lock.unlock();
        wait.news(true);
        lock.lock();
    }
    while (line_.front() != ticket) {
        if (wait.stop && wait.stop()) {
            line_.erase(std::find(line_.begin(), line_.end(), ticket));
            lineMoved_.notify_all();
            return false;
        }
        if (wait.stop)
            lineMoved_.wait_for(lock, kStopPollInterval);
        else
            lineMoved_.wait(lock);
    }
    lock.unlock();
    if (wait.news)
        wait.news(false);
    return true;
}

void EngineHolder::endTurn()
{
    // Notified under the lock: a waiter may let the holder go as soon as it sees the line
    // empty, and it sees that only once the lock is free, so the notification is over by then.
    std::lock_guard<std::mutex> lock(lineMutex_);
    line_.pop_front();
    lineMoved_.notify_all();
}

bool EngineHolder::inUse() const
{
    std::lock_guard<std::mutex> lock(lineMutex_);
    return !line_.empty();
}

int EngineHolder::waitingTurns() const
{
    std::lock_guard<std::mutex> lock(lineMutex_);
    return line_.empty() ? 0 : int(line_.size()) - 1;
}

bool EngineHolder::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(lineMutex_);
    return lineMoved_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return line_.empty(); });
}

void EngineHolder::releaseIdleMemory()
{
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    // A recognition under way arms the release again when it ends.
    if (!lock.owns_lock() || !handle_)
        return;
    try {
        static_cast<OcrEngine *>(handle_)->releaseMemory();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "OCR engine: memory not released: %s\n", e.what());
    }
}

std::vector<OcrBlock> EngineHolder::recognizeLocked(const PixelView &pixels)
{
    std::vector<OcrBlock> blocks;
    if (!handle_ || !pixels.valid())
        return blocks;
    // The C++ call, not the C interface: engine errors must reach our callers as exceptions
    // with their message, which the C interface cannot carry.
    OcrEngine &engine = *static_cast<OcrEngine *>(handle_);
    const int n = engine.detectPixelsEx(pixels, holderParams());
    blocks.reserve(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
        OcrBlock block;
        // Ask for the length first so that no text is ever cut or dropped.
        const int length = OcrGetBlockText(handle_, i, nullptr, 0);
        if (length > 0) {
            std::string text(static_cast<size_t>(length) + 1, '\0');
            OcrGetBlockText(handle_, i, text.data(), length + 1);
            text.resize(static_cast<size_t>(length));
            block.text = std::move(text);
        }
        block.score = OcrGetBlockScore(handle_, i);
        int box[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        OcrGetBlockBox(handle_, i, box);
        block.box.assign(box, box + 8);
        block.angle = OcrGetBlockAngle(handle_, i);
        block.angleScore = OcrGetBlockAngleScore(handle_, i);
        block.end = "\n";
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void releaseEngineHolder(EngineHolder *holder)
{
    delete holder;
}
