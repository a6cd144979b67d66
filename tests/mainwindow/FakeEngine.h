#pragma once
// An engine with a controllable delay and answer, for the window's background recognition.
#include "EngineGate.h"
#include "engine/EngineHolder.h"
#include "tests/support/PixelPicture.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct FakeEngineLog {
    std::atomic<int> calls{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};
    std::mutex mutex;
    QImage lastPicture;
};

class FakeEngine : public EngineHolder {
public:
    explicit FakeEngine(FakeEngineLog &log) : log_(log) {}
    ~FakeEngine() override { ++log_.destroyed; }

    std::atomic<int> delayMs{0};
    std::atomic<bool> throwNext{false};
    // Runs inside each recognition, on whatever thread recognises (set it before any runs).
    std::function<void()> duringRecognition;
    void hold() { gate_.hold(); }
    void release() { gate_.release(); }
    bool waiting() const { return gate_.waiting(); }
    // The texts of the blocks the next recognitions return, one block per text.
    void setTexts(const std::vector<std::string> &texts)
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        texts_ = texts;
    }

protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &pixels) override
    {
        // Keeps the highest overlap seen: a failed compare_exchange_weak reloads seen, and the
        // loop ends once seen is at least now.
        const int now = ++log_.concurrent;
        int seen = log_.maxConcurrent.load();
        while (now > seen && !log_.maxConcurrent.compare_exchange_weak(seen, now)) {}
        ++log_.calls;
        {
            std::lock_guard<std::mutex> lock(log_.mutex);
            log_.lastPicture = pictureOf(pixels);
        }
        gate_.pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        if (duringRecognition)
            duringRecognition();
        // Lowered before the optional throw, so a failing recognition still leaves the count
        // balanced.
        --log_.concurrent;
        // exchange(false) makes a single setting fail exactly one recognition.
        if (throwNext.exchange(false))
            throw std::runtime_error("fake engine failure");
        std::vector<OcrBlock> blocks;
        std::lock_guard<std::mutex> lock(textMutex_);
        // Blocks stack 30 px apart and 20 px high: the first spans y 10 to 30, the second y 40 to
        // 60.
        int y = 10;
        for (const std::string &text : texts_) {
            OcrBlock b;
            b.text = text;
            b.score = 0.95f;
            b.box = {10, y, 200, y, 200, y + 20, 10, y + 20};
            b.angle = 0;
            b.angleScore = 0.9f;
            b.end = "\n";
            blocks.push_back(b);
            y += 30;
        }
        return blocks;
    }

private:
    FakeEngineLog &log_;
    EngineGate gate_;
    std::mutex textMutex_;
    std::vector<std::string> texts_{"hello fake"};
};
