#pragma once
#include "OcrBlock.h"

#include <mutex>
#include <vector>

// Owns one engine handle and turns encoded image bytes into blocks.
// Recognitions on one holder are serialised by an internal lock, so threads may share it;
// GUI-thread callers that must not wait use tryRecognize().
class EngineHolder {
public:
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

    // Blocks until the engine is free. Engine errors reach the caller as exceptions.
    std::vector<OcrBlock> recognize(const std::vector<unsigned char> &bytes);
    // Returns false at once, leaving out untouched, when another recognition is running.
    bool tryRecognize(const std::vector<unsigned char> &bytes, std::vector<OcrBlock> &out);
    // The same blocks for a picture already decoded, without encoding it into an image file
    // for the engine to decode again: height rows of width 32-bit pixels whose bytes are
    // blue, green, red and one ignored (QImage::Format_RGB32 on this platform), bytesPerLine
    // apart. Blocks until the engine is free.
    std::vector<OcrBlock> recognizePixels(const unsigned char *bgrx, int width, int height, size_t bytesPerLine);

protected:
    // The recognition itself, called with the lock held. Tests override it with a fake engine.
    virtual std::vector<OcrBlock> recognizeLocked(const std::vector<unsigned char> &bytes);

private:
    // The blocks of the engine's last result, of which there are n.
    std::vector<OcrBlock> resultBlocks(int n) const;

    void *handle_ = nullptr;
    std::mutex mutex_;
};

// Destroys a holder made with new.
void releaseEngineHolder(EngineHolder *holder);
