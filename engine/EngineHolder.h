#pragma once
#include "IdleAction.h"
#include "OcrBlock.h"
#include "PixelView.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

// Owns one engine handle and turns a decoded picture into blocks. The picture is read in
// place (PixelView): the program's callers make it with engineInput() (documents/ImageInput.h),
// which flattens transparency onto white and holds the pixel limit.
// Recognitions on one holder are serialised by an internal lock, so threads may share it;
// GUI-thread callers that must not wait use tryRecognize(). Destroying the holder waits for
// a recognition under way.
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

    // Creates the engine with four threads. On failure writes
    // "Failed to initialize OCR engine" to standard error and returns false.
    bool init();
    // Takes ownership of a handle made elsewhere (OcrInitEmbedded); destroys any previous one.
    void adopt(void *handle);
    void *handle() const { return handle_; }

    // Blocks until the engine is free. Engine errors reach the caller as exceptions; an
    // invalid view (no pixels, no size) gives no blocks, and so does a holder without engine.
    std::vector<OcrBlock> recognize(const PixelView &pixels);
    // Returns false at once, leaving out untouched, when another recognition is running.
    bool tryRecognize(const PixelView &pixels, std::vector<OcrBlock> &out);

protected:
    // The recognition itself, called with the lock held. Tests override it with a fake engine.
    virtual std::vector<OcrBlock> recognizeLocked(const PixelView &pixels);

private:
    void releaseIdleMemory();

    void *handle_ = nullptr;
    std::mutex mutex_;
    std::atomic<bool> releasingIdleMemory_{false};
    std::unique_ptr<IdleAction> idleRelease_;
};

// Destroys a holder made with new.
void releaseEngineHolder(EngineHolder *holder);
