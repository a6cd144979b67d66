/*
 * Keeps one recognition result for the automation. A picture is taken with grabScreen or readImage
 * into a TiptracePicture, run through the pipeline with the session's Recognizer, and its blocks,
 * image, origin and size are stored. Later queries such as blockBox and findText add the origin to
 * turn picture coordinates into screen coordinates. Each failure goes through failWith, which sets
 * lastError_ and returns -1. The stored fields are overwritten only after a successful run, so a
 * failure keeps the earlier result.
 */
#include "automation/TiptraceSession.h"

#include "documents/ImageInput.h"
#include "engine/BlockText.h"
#include "engine/EngineHolder.h"
#include "pipeline/RecognitionPipeline.h"
#include "platform/FileWriting.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

// A null engine leaves the Recognizer empty. An engine whose handle() is false gives engineReady_
// false. In both cases every recognition fails with "not initialised".
TiptraceSession::TiptraceSession(EngineHolder *engine)
    : recognize_(engine ? engineRecognizer(*engine) : Recognizer()), engineReady_(engine && engine->handle())
{}

// engineReady_ keeps its default of true here, so only an empty recognizer stops recognition.
TiptraceSession::TiptraceSession(Recognizer recognize) : recognize_(std::move(recognize)) {}

int TiptraceSession::failWith(const std::string &why)
{
    lastError_ = why;
    return -1;
}

int TiptraceSession::recognize(PictureOpening &opening, int originX, int originY)
{
    if (!engineReady_ || !recognize_)
        return failWith("the OCR engine is not initialised");
    // No layout: the automation reports blocks in the engine's order.
    PipelineOptions options;
    options.recognize = recognize_;
    OnePageSink sink;
    runPipeline(opening, options, sink);
    // The pipeline reports failure through the sink, not through a return value. Any failure text
    // returns before the stored result is touched.
    const std::string failure = sink.failureText(OnePageSink::Wording::Detail);
    if (!failure.empty())
        return failWith(failure);
    image_ = std::move(sink.page.image);
    blocks_ = std::move(sink.page.blocks);
    originX_ = originX;
    originY_ = originY;
    // The width and height are those of the picture itself; the origin is where the caller says
    // the picture lies on the screen.
    width_ = image_.width();
    height_ = image_.height();
    lastError_.clear();
    // The block count may be 0 on success, which is distinct from the -1 of failure.
    return static_cast<int>(blocks_.size());
}

int TiptraceSession::recognizeScreen(const ScreenPicture &screen)
{
    if (screen.picture.isNull())
        return failWith(screen.error.empty() ? "no screen picture" : screen.error);
    PictureOpening opening = openPicture(PageSource::decoded(screen.picture));
    return recognize(opening, screen.originX, screen.originY);
}

TiptracePicture TiptraceSession::grabScreen(int x, int y, int w, int h)
{
    ScreenPicture screen = grabRegion(x, y, w, h);
    TiptracePicture taken;
    taken.originX = screen.originX;
    taken.originY = screen.originY;
    // A failed grab is recorded in grabError and reported only when recognizePicture runs. The
    // origin is copied even on failure.
    if (screen.picture.isNull())
        taken.grabError = screen.error.empty() ? "no screen picture" : screen.error;
    else
        taken.opening = openPicture(PageSource::decoded(std::move(screen.picture)));
    return taken;
}

// grabError is never set here: a file that gives no picture keeps its reason inside opening, and
// the pipeline reports it when the picture is recognised.
TiptracePicture TiptraceSession::readImage(const std::string &path, std::function<bool()> stop)
{
    TiptracePicture taken;
    PipelineOptions options;
    options.stop = std::move(stop);
    taken.opening =
        openPicture(PageSource::pictureFile(QString::fromUtf8(path.data(), static_cast<int>(path.size()))), options);
    return taken;
}

int TiptraceSession::recognizePicture(TiptracePicture &picture)
{
    if (!picture.grabError.empty())
        return failWith(picture.grabError);
    return recognize(picture.opening, picture.originX, picture.originY);
}

int TiptraceSession::captureScreen(int x, int y, int w, int h)
{
    // This check comes first so that no screen is grabbed for an engine that cannot recognise it.
    if (!engineReady_)
        return failWith("the OCR engine is not initialised");
    TiptracePicture screen = grabScreen(x, y, w, h);
    return recognizePicture(screen);
}

int TiptraceSession::loadImage(const std::string &path, std::function<bool()> stop)
{
    if (!engineReady_)
        return failWith("the OCR engine is not initialised");
    if (path.empty())
        return failWith("no image path");
    TiptracePicture file = readImage(path, std::move(stop));
    return recognizePicture(file);
}

void TiptraceSession::blockBox(int i, int out[8]) const
{
    // blockBoxValues zero-fills the output and copies up to eight values. An out-of-range index
    // returns before the origin is added, so the eight zeros stay zeros. Only values that are
    // present get the offset: x at even indices, y at odd ones. For example, a four-value box with
    // origin (100, 50) gives {x0+100, y0+50, x1+100, y1+50, 0, 0, 0, 0}.
    blockBoxValues(blocks_, i, out);
    if (i < 0 || i >= blockCount())
        return;
    const size_t present = std::min<size_t>(blocks_[static_cast<size_t>(i)].box.size(), 8);
    for (size_t k = 0; k < present; ++k)
        out[k] += (k % 2 == 0) ? originX_ : originY_;
}

std::string TiptraceSession::allText() const
{
    return joinBlockText(blocks_, BlockSeparator::NewLines, false);
}

bool TiptraceSession::findText(const std::string &text, int occurrence, ClickLocation location, int &x, int &y) const
{
    // The result goes into temporaries, so x and y are left untouched when nothing is found.
    int px = 0, py = 0;
    if (!findTextInBlocks(blocks_, text, occurrence, location, px, py))
        return false;
    x = px + originX_;
    y = py + originY_;
    return true;
}

bool TiptraceSession::saveAnnotatedImage(const std::string &path) const
{
    if (image_.isNull())
        return false;
    // Drawing happens on a copy so that image_ stays unmarked for later saves.
    QImage picture = image_.copy();
    {
        QPainter painter(&picture);
        const QPen boxPen(QColor(0, 255, 0), 2);
        const QPen textPen(QColor(0, 0, 255), 1);
        painter.setPen(boxPen);
        for (const OcrBlock &block : blocks_) {
            if (block.box.size() < 8)
                continue;
            const std::vector<int> &b = block.box;
            QPolygon outline;
            outline << QPoint(b[0], b[1]) << QPoint(b[2], b[3]) << QPoint(b[4], b[5]) << QPoint(b[6], b[7]);
            painter.drawPolygon(outline);
            painter.setPen(textPen);
            // The label goes 10 px above the first corner when there are at least 20 px above it.
            // Otherwise it goes 20 px below the second corner's y. For example, b[1] = 5 places
            // the label at b[3] + 20.
            const QPoint baseline = b[1] >= 20 ? QPoint(b[0], b[1] - 10) : QPoint(b[0], b[3] + 20);
            painter.drawText(baseline, QString::fromUtf8(block.text.data(), static_cast<int>(block.text.size())));
            // The box pen is restored for the next block's outline.
            painter.setPen(boxPen);
        }
    }
    return writePicture(QString::fromUtf8(path.data(), static_cast<int>(path.size())), picture);
}
