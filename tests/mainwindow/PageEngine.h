#pragma once
// A fake engine that reads which page it is shown: every test page or image is filled with
// one colour whose red level names a word, and the engine answers that word as one block.
#include "EngineGate.h"
#include "engine/EngineHolder.h"
#include "tests/support/PixelPicture.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

inline const QStringList &pageWords()
{
    static const QStringList words = {"zero", "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
    return words;
}

// The fill colour that stands for word k.
inline QColor pageColour(int k)
{
    return QColor(k * 25, 90, 200);
}

class PageEngine : public EngineHolder {
public:
    std::atomic<int> delayMs{0};
    // Runs at each recognition, on the thread that recognises (set it before any runs).
    std::function<void()> onCall;
    std::atomic<bool> throwNext{false};
    // Recognitions that ran on the GUI thread, where the window would stand still.
    std::atomic<int> guiThreadCalls{0};

    void hold() { gate_.hold(); }
    void release() { gate_.release(); }
    bool waiting() const { return gate_.waiting(); }

    QStringList words() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return words_;
    }

protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &pixels) override
    {
        if (QThread::currentThread() == qApp->thread())
            ++guiThreadCalls;
        gate_.pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        if (throwNext.exchange(false))
            throw std::runtime_error("engine fault");
        const QImage image = pictureOf(pixels);
        const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
        const int k = qBound(0, (c.red() + 12) / 25, pageWords().size() - 1);
        const QString word = pageWords()[k];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            words_ << word;
        }
        if (onCall)
            onCall();
        OcrBlock block;
        block.text = word.toStdString();
        block.score = 0.9f;
        const int w = image.width(), h = image.height();
        block.box = {w / 8, h / 3, w * 7 / 8, h / 3, w * 7 / 8, h / 3 + 40, w / 8, h / 3 + 40};
        block.angle = 0;
        block.angleScore = 0.9f;
        block.end = "\n";
        return {block};
    }

private:
    mutable std::mutex mutex_;
    QStringList words_;
    EngineGate gate_;
};

// An engine that sees a two-by-two table ("h1", "h2" over "v1", "v2") in every picture.
class GridEngine : public EngineHolder {
protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &) override
    {
        std::vector<OcrBlock> blocks;
        const char *texts[] = {"h1", "h2", "v1", "v2"};
        for (int i = 0; i < 4; ++i) {
            OcrBlock b;
            b.text = texts[i];
            const int x = 10 + (i % 2) * 200, y = 10 + (i / 2) * 60;
            b.box = {x, y, x + 120, y, x + 120, y + 30, x, y + 30};
            b.score = 0.9f;
            b.end = "\n";
            blocks.push_back(b);
        }
        return blocks;
    }
};
