#pragma once
#include "automation/TiptraceText.h"
#include "capture/CaptureService.h"
#include "engine/OcrBlock.h"
#include "pipeline/RecognitionPipeline.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

class EngineHolder;
class EngineInput;

// A picture taken for the automation and not yet recognised: a command reads its file or
// grabs the screen while its engine is still starting.
struct TiptracePicture {
    PictureOpening opening;  // the picture, or why a file gave none
    std::string grabError;   // why a grab gave none
    int originX = 0;         // where the picture lies on the screen
    int originY = 0;
};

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
    using Recognizer = std::function<std::vector<OcrBlock>(const EngineInput &)>;

    // Recognises with the engine, waiting for it when it is in use.
    explicit TiptraceSession(EngineHolder *engine);
    // Recognises with recognize, which may throw a PipelineInterrupt (an engine that is not
    // to be waited for); it passes through the session to its caller.
    explicit TiptraceSession(Recognizer recognize);

    // Recognises a picture grabbed with CaptureService::grabRegion (on the GUI thread). Returns the block count, or -1 on failure (see
    // lastError()); a failure keeps the earlier result. Any thread.
    int recognizeScreen(const ScreenPicture &screen);
    // CaptureService::grabRegion and recognizeScreen in one (the command line).
    int captureScreen(int x, int y, int w, int h);
    // An image file (format from its content); transparency counts as white. The file is read
    // as every front end reads pictures: only a regular file, opened without waiting (a FIFO
    // is refused), its pixels checked from its header, its decoding within its budget and
    // ended by stop (when given). Any thread.
    int loadImage(const std::string &path, std::function<bool()> stop = {});

    // The two steps of captureScreen and loadImage: the picture taken (grabScreen on the GUI
    // thread, readImage on any), then recognised. recognizePicture moves from the picture.
    static TiptracePicture grabScreen(int x, int y, int w, int h);
    static TiptracePicture readImage(const std::string &path, std::function<bool()> stop = {});
    int recognizePicture(TiptracePicture &picture);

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
    int recognize(PictureOpening &opening, int originX, int originY);
    int failWith(const std::string &why);

    Recognizer recognize_;
    bool engineReady_ = true;
    std::vector<OcrBlock> blocks_;
    QImage image_;  // the opaque picture the blocks were read from
    int originX_ = 0;
    int originY_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string lastError_;
};
