#include "EngineHolder.h"

#include "EngineStart.h"
#include "OcrEngine.h"
#include "karvo_ocr.h"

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
    std::lock_guard<std::mutex> lock(mutex_);
    const TouchWhenDone done{*idleRelease_};
    return recognizeLocked(pixels);
}

EngineClaim EngineHolder::tryClaim()
{
    std::lock_guard<std::mutex> lock(claimMutex_);
    if (claimed_)
        return EngineClaim();
    claimed_ = true;
    return EngineClaim(this);
}

bool EngineHolder::claimed() const
{
    std::lock_guard<std::mutex> lock(claimMutex_);
    return claimed_;
}

bool EngineHolder::waitUnclaimed(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(claimMutex_);
    return unclaimed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !claimed_; });
}

void EngineHolder::releaseClaim()
{
    // Notified under the lock: a waiter may let the holder go as soon as it sees the claim
    // gone, and it sees that only once the lock is free, so the notification is over by then.
    std::lock_guard<std::mutex> lock(claimMutex_);
    claimed_ = false;
    unclaimed_.notify_all();
}

EngineClaim &EngineClaim::operator=(EngineClaim &&other) noexcept
{
    if (this != &other) {
        release();
        holder_ = other.holder_;
        other.holder_ = nullptr;
    }
    return *this;
}

void EngineClaim::release()
{
    if (holder_)
        std::exchange(holder_, nullptr)->releaseClaim();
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
