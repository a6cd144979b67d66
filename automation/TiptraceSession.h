#pragma once
#include "automation/TiptraceText.h"
#include "engine/OcrBlock.h"

#include <QImage>

#include <string>
#include <vector>

class EngineHolder;

// One screen (or image) recognised for the automation: the blocks, the picture they were read
// from, and where that picture lies on the screen. Made on the stack for one command or one
// HTTP request; the engine is borrowed.
//
// Blocks are kept in picture coordinates (the annotated picture needs them so); everything the
// session hands out as a point or box is in screen coordinates, i.e. with the origin of the
// captured rectangle added, so a point found inside a region is where the pointer must go.
// Screen coordinates are the X screen's device pixels, as the grab and XTest count them.
// For a loaded image file the origin is (0, 0).
class TiptraceSession {
public:
    // Returned instead of a block count when waitForEngine is false and the engine is in use.
    static constexpr int kEngineBusy = -2;

    explicit TiptraceSession(EngineHolder *engine, bool waitForEngine = true);

    // x, y counted from the primary screen's top-left corner, in device pixels (the screen's
    // own, whatever scaling Qt applies); w or h of 0 or less mean the whole screen. The
    // rectangle is clipped to the screen; nothing left of it fails. Returns the block count, -1
    // on failure (see lastError()), kEngineBusy. A failure keeps the earlier result.
    int captureScreen(int x, int y, int w, int h);
    // An image file (format from its content); transparency counts as white.
    int loadImage(const std::string &path);

    // Box of block i in screen coordinates, zeros where the block has no value, eight zeros
    // out of range.
    void blockBox(int i, int out[8]) const;
    std::string allText() const;
    // The point of the occurrence-th block holding text, in screen coordinates.
    bool findText(const std::string &text, int occurrence, ClickLocation location, int &x, int &y) const;
    // The recognised picture with the boxes in green and the texts in blue.
    bool saveAnnotatedImage(const std::string &path) const;

    const std::vector<OcrBlock> &blocks() const { return blocks_; }
    int blockCount() const { return static_cast<int>(blocks_.size()); }
    int originX() const { return originX_; }
    int originY() const { return originY_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Why the last capture or load failed.
    const std::string &lastError() const { return lastError_; }

private:
    bool engineReady();
    int recognize(const QImage &picture, int originX, int originY);
    int failWith(const std::string &why);

    EngineHolder *engine_;
    bool waitForEngine_;
    std::vector<OcrBlock> blocks_;
    QImage image_;  // the opaque picture the blocks were read from
    int originX_ = 0;
    int originY_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string lastError_;
};
