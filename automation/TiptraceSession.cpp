#include "automation/TiptraceSession.h"

#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "platform/ScreenGrab.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

TiptraceSession::TiptraceSession(EngineHolder *engine, bool waitForEngine)
    : engine_(engine), waitForEngine_(waitForEngine)
{
}

bool TiptraceSession::engineReady()
{
    return engine_ && engine_->handle();
}

int TiptraceSession::failWith(const std::string &why)
{
    lastError_ = why;
    return -1;
}

int TiptraceSession::recognize(const QImage &picture, int originX, int originY)
{
    EngineInput input;
    try {
        input = engineInput(picture);
    } catch (const ImageTooLarge &e) {
        return failWith(e.what());
    }
    if (input.isNull())
        return failWith("the picture cannot be converted");
    std::vector<OcrBlock> found;
    if (waitForEngine_) {
        found = engine_->recognize(input.pixels());
    } else if (!engine_->tryRecognize(input.pixels(), found)) {
        lastError_ = "the OCR engine is busy";
        return kEngineBusy;
    }
    image_ = input.image();
    blocks_ = std::move(found);
    originX_ = originX;
    originY_ = originY;
    width_ = image_.width();
    height_ = image_.height();
    lastError_.clear();
    return static_cast<int>(blocks_.size());
}

int TiptraceSession::captureScreen(int x, int y, int w, int h)
{
    if (!engineReady())
        return failWith("the OCR engine is not initialised");
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen())
        return failWith("there is no primary screen");
    QString why;
    const QPixmap screen = ScreenGrab::grabPrimaryScreen(&why);
    if (screen.isNull())
        return failWith(why.toStdString());

    // Computed in 64 bits: a width near INT_MAX must not wrap around into a small rectangle.
    qint64 left = 0, top = 0, right = screen.width(), bottom = screen.height();
    if (w > 0 && h > 0) {
        left = std::max<qint64>(x, 0);
        top = std::max<qint64>(y, 0);
        right = std::min<qint64>(qint64(x) + w, screen.width());
        bottom = std::min<qint64>(qint64(y) + h, screen.height());
        if (right <= left || bottom <= top)
            return failWith("the region lies outside the screen");
    }
    const QRect part(int(left), int(top), int(right - left), int(bottom - top));
    const QPixmap picture = part == screen.rect() ? screen : screen.copy(part);
    if (picture.isNull())
        return failWith("the region cannot be cut out of the screen picture");

    // Device pixels of the X screen, where XTest places the pointer.
    const QPoint screenOrigin = ScreenGrab::primaryMapping().device().topLeft();
    return recognize(picture.toImage(), screenOrigin.x() + part.x(), screenOrigin.y() + part.y());
}

int TiptraceSession::loadImage(const std::string &path)
{
    if (!engineReady())
        return failWith("the OCR engine is not initialised");
    if (path.empty())
        return failWith("no image path");
    QFile file(QString::fromUtf8(path.data(), static_cast<int>(path.size())));
    if (!file.open(QIODevice::ReadOnly))
        return failWith(file.errorString().toStdString());
    const ImageRead read = readImageWithin(&file);
    if (read.status == ImageRead::TooLarge)
        return failWith(imageTooLargeText());
    if (read.status != ImageRead::Ok)
        return failWith("the image cannot be decoded");
    return recognize(read.image, 0, 0);
}

void TiptraceSession::blockBox(int i, int out[8]) const
{
    blockBoxValues(blocks_, i, out);
    if (i < 0 || i >= blockCount())
        return;
    const size_t present = std::min<size_t>(blocks_[static_cast<size_t>(i)].box.size(), 8);
    for (size_t k = 0; k < present; ++k)
        out[k] += (k % 2 == 0) ? originX_ : originY_;
}

std::string TiptraceSession::allText() const
{
    return joinBlockTexts(blocks_);
}

bool TiptraceSession::findText(const std::string &text, int occurrence, ClickLocation location, int &x,
                               int &y) const
{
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
            const QPoint baseline = b[1] >= 20 ? QPoint(b[0], b[1] - 10) : QPoint(b[0], b[3] + 20);
            painter.drawText(baseline, QString::fromUtf8(block.text.data(), static_cast<int>(block.text.size())));
            painter.setPen(boxPen);
        }
    }
    return picture.save(QString::fromUtf8(path.data(), static_cast<int>(path.size())));
}
