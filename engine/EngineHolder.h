#pragma once
#include "IdleAction.h"
#include "OcrBlock.h"
#include "PixelView.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class EngineStart;

// Owns one engine handle and turns a decoded picture into blocks. The picture is read in
// place (PixelView): the program's callers make it with engineInput() (documents/ImageInput.h),
// which flattens transparency onto white and holds the pixel limit.
// Threads may share a holder (the window's recognitions and flows, the HTTP service's requests):
// its recognitions take turns in the order they came, one page a turn, so a picture asked for
// while a long document is read waits for one page of it, not for the document. A recognition
// that finds the engine in use waits in line; whoever waits may leave the line (TurnWait).
// This line is the one place that says whether the engine is busy. Destroying the holder
// waits for a recognition under way; its users keep it alive while they wait.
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

    // How a recognition waits for its turn while the engine is in use.
    struct TurnWait {
        // Asked while waiting, every few milliseconds and from the waiting thread: true leaves
        // the line. It must not use the holder.
        std::function<bool()> stop;
        // Told true when the recognition has to wait behind others, then false once its turn
        // has come; never told when the engine was free. Called on the waiting thread.
        std::function<void(bool waiting)> news;
    };

    // Waits for its turn (however long), then recognises. Engine errors reach the caller as
    // exceptions; an invalid view (no pixels, no size) gives no blocks, and so does a holder
    // without engine.
    std::vector<OcrBlock> recognize(const PixelView &pixels);
    // The same, waiting as wait says; nothing when its stop left the line before the turn came.
    std::optional<std::vector<OcrBlock>> recognize(const PixelView &pixels, const TurnWait &wait);

    // A recognition runs or waits for its turn.
    bool inUse() const;
    // Recognitions waiting behind the one that runs.
    int waitingTurns() const;
    // Waits until no recognition runs or waits, or the time is up; true when none does.
    bool waitIdle(int timeoutMs);

protected:
    // The recognition itself, called with the lock held. Tests override it with a fake engine.
    virtual std::vector<OcrBlock> recognizeLocked(const PixelView &pixels);

private:
    void releaseIdleMemory();
    // Joins the line and waits to be at its head; false (out of the line again) when
    // wait.stop said so first.
    bool takeTurn(const TurnWait &wait);
    void endTurn();

    void *handle_ = nullptr;
    std::mutex mutex_;
    // The line: tickets in the order they came, the head's recognition running.
    mutable std::mutex lineMutex_;
    std::condition_variable lineMoved_;
    std::deque<std::uint64_t> line_;
    std::uint64_t nextTicket_ = 0;
    std::unique_ptr<IdleAction> idleRelease_;
};

// Destroys a holder made with new.
void releaseEngineHolder(EngineHolder *holder);
