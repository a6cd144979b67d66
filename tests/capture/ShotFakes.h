#pragma once
// Stand-ins for the screen and the engine, so the screenshot mode can be run in-process.
#include "app/ScreenshotMode.h"
#include "engine/EngineHolder.h"
#include "tests/support/PixelPicture.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

// Records what it was asked to recognise and answers with one fixed block.
class FakeEngine : public EngineHolder {
public:
    explicit FakeEngine(QImage *sink) : sink_(sink) {}
    bool fail = false;

protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &pixels) override
    {
        *sink_ = pictureOf(pixels);
        if (fail)
            throw std::runtime_error("model exploded");
        OcrBlock block;
        block.text = "Total 12.50";
        block.score = 0.9731f;
        block.box = {10, 20, 110, 20, 110, 44, 10, 44};
        block.angle = 0;
        block.angleScore = 0.9998f;
        return {block};
    }

private:
    QImage *sink_;
};

// Everything the mode did, as a test sees it.
struct ShotRun {
    int code = -1;
    std::string out, err;
    int enginesStarted = 0;
    QImage recognised;
};

// A picture with a distinct colour at every pixel of the first 256 x 256 and no white.
inline QPixmap patternScreen(QSize size = QSize(1280, 800))
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 60 + (x / 256) * 30));
    return QPixmap::fromImage(image);
}

struct ShotFixture {
    QPixmap screen = patternScreen();
    bool engineStarts = true;
    bool engineFails = false;

    ShotRun run(bool coords, bool layout, const std::string &strategy, const std::string &region,
                ShotEnvironment env = {})
    {
        ShotRun r;
        if (!env.grabScreen)
            env.grabScreen = [this](QString *) { return screen; };
        env.startEngine = [this, &r]() -> std::unique_ptr<EngineHolder> {
            ++r.enginesStarted;
            if (!engineStarts)
                return nullptr;
            auto engine = std::make_unique<FakeEngine>(&r.recognised);
            engine->fail = engineFails;
            return engine;
        };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        r.code = runCliShot(coords, layout, strategy, region, env);
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }
};
