#pragma once
#include "IdleAction.h"
#include "OcrBlock.h"
#include "PixelView.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class EngineHolder;
class EngineStart;

// The right to use a lent engine for a while: a background recognition of the window for its
// task, a PDF or batch flow from its questions to its result, a request of the HTTP service
// for its whole reply. One claim at a time: a second user is told at once that the engine is
// busy, never made to wait (a window that waited would freeze, a request would hold its
// connection). Released when the claim goes; move-only.
class EngineClaim {
public:
    EngineClaim() = default;
    ~EngineClaim() { release(); }
    EngineClaim(EngineClaim &&other) noexcept : holder_(other.holder_) { other.holder_ = nullptr; }
    EngineClaim &operator=(EngineClaim &&other) noexcept;
    EngineClaim(const EngineClaim &) = delete;
    EngineClaim &operator=(const EngineClaim &) = delete;

    explicit operator bool() const { return holder_ != nullptr; }
    void release();

private:
    friend class EngineHolder;
    explicit EngineClaim(EngineHolder *holder) : holder_(holder) {}
    EngineHolder *holder_ = nullptr;
};

// Owns one engine handle and turns a decoded picture into blocks. The picture is read in
// place (PixelView): the program's callers make it with engineInput() (documents/ImageInput.h),
// which flattens transparency onto white and holds the pixel limit.
// Recognitions on one holder are serialised by an internal lock, so threads may share it; who
// may use a shared holder at all is decided by its claims (EngineClaim), the one place that
// says whether the engine is busy. Destroying the holder waits for a recognition under way;
// the holder must outlive its claims.
// Once no recognition has come for kQuietBeforeRelease, the engine hands back the memory the
// last ones grew (OcrEngine::releaseMemory): a resident window or service then holds only
// what it needs while it waits, and pages read one after another keep their memory.
class EngineHolder {
public:
    static constexpr std::chrono::milliseconds kQuietBeforeRelease{1000};

    EngineHolder();
    virtual ~EngineHolder();
    EngineHolder(const EngineHolder &) = delete;
    EngineHolder &operator=(const EngineHolder &) = delete;

    // Creates the engine with EngineStart::kThreadCount threads, or takes the one started for
    // it (and waits for it) when start has one pending. On failure writes "Failed to
    // initialize OCR engine" to standard error and returns false.
    bool init(EngineStart *start = nullptr);
    // Takes ownership of a handle made elsewhere (OcrInitEmbedded); destroys any previous one.
    void adopt(void *handle);
    void *handle() const { return handle_; }

    // Blocks until the engine is free. Engine errors reach the caller as exceptions; an
    // invalid view (no pixels, no size) gives no blocks, and so does a holder without engine.
    std::vector<OcrBlock> recognize(const PixelView &pixels);

    // The claim, or an empty one at once when another is held.
    EngineClaim tryClaim();
    bool claimed() const;
    // Waits until no claim is held or the time is up; true when none is.
    bool waitUnclaimed(int timeoutMs);

protected:
    // The recognition itself, called with the lock held. Tests override it with a fake engine.
    virtual std::vector<OcrBlock> recognizeLocked(const PixelView &pixels);

private:
    friend class EngineClaim;
    void releaseIdleMemory();
    void releaseClaim();

    void *handle_ = nullptr;
    std::mutex mutex_;
    mutable std::mutex claimMutex_;
    std::condition_variable unclaimed_;
    bool claimed_ = false;
    std::unique_ptr<IdleAction> idleRelease_;
};

// Destroys a holder made with new.
void releaseEngineHolder(EngineHolder *holder);
