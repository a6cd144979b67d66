#include "app/ScreenshotMode.h"

#include "capture/ScreenshotDialog.h"
#include "documents/ImageInput.h"
#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "layout/Layout.h"
#include "platform/ClipboardKeeper.h"
#include "platform/ConsoleLines.h"
#include "platform/ScreenGrab.h"

#include <QEventLoop>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

std::string modeLine(bool coords, bool layout, const std::string &strategy)
{
    std::string s = "[cli] mode: ";
    s += coords ? "coords" : "text";
    if (layout)
        s += " + layout(" + strategy + ")";
    return s;
}

std::string sizeText(const QPixmap &picture)
{
    return std::to_string(picture.width()) + "x" + std::to_string(picture.height());
}

int regionFailure(const std::string &line, const char *message)
{
    cliErr(line);
    cliOut(buildErrorJson(message, 5));
    return 5;
}

// Cuts the region out of the screen picture, clipped to it. Returns false when the
// rectangle has no pixel on the screen at all.
bool cutRegion(const QPixmap &screen, const std::vector<int> &v, QPixmap &out)
{
    // 64-bit, so x + w cannot overflow for values near the int limit.
    const int64_t x = v[0], y = v[1], w = v[2], h = v[3];
    const int64_t right = std::min<int64_t>(x + w, screen.width());
    const int64_t bottom = std::min<int64_t>(y + h, screen.height());
    if (x >= right || y >= bottom)
        return false;
    out = screen.copy(QRect(int(x), int(y), int(right - x), int(bottom - y)));
    return true;
}

// Runs the overlay until it closes; a null picture means that nothing is to be recognised.
QPixmap selectWithOverlay(const QPixmap &screen)
{
    QPixmap selected;
    bool finished = false;
    ScreenshotDialog overlay(screen, false);
    QEventLoop loop;
    QObject::connect(
        &overlay, &ScreenshotDialog::closed, &loop,
        [&](QPixmap picture) {
            selected = picture;
            finished = true;
            loop.quit();
        },
        Qt::DirectConnection);
    overlay.showFullScreen();
    overlay.raise();
    overlay.activateWindow();
    overlay.setFocus(Qt::ActiveWindowFocusReason);
    if (!finished)
        loop.exec();
    return selected;
}

} // namespace

ParsedRegion parseRegion(const std::string &text)
{
    ParsedRegion result;
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    for (const std::string &piece : pieces) {
        try {
            result.values.push_back(std::stoi(piece));
        } catch (const std::exception &) {
            result.error = RegionError::Format;
            return result;
        }
    }
    if (result.values.size() != 4) {
        result.error = RegionError::Count;
        return result;
    }
    const std::vector<int> &v = result.values;
    if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0)
        result.error = RegionError::Values;
    return result;
}

ShotEnvironment defaultShotEnvironment()
{
    ShotEnvironment env;
    env.grabScreen = [](QString *error) { return ScreenGrab::grabPrimaryScreen(error); };
    env.startEngine = []() -> std::unique_ptr<EngineHolder> {
        auto engine = std::make_unique<EngineHolder>();
        if (!engine->init())
            return nullptr;
        return engine;
    };
    return env;
}

int runCliShot(bool coords, bool layout, const std::string &strategy, const std::string &region)
{
    return runCliShot(coords, layout, strategy, region, defaultShotEnvironment());
}

int runCliShot(bool coords, bool layout, const std::string &strategy, const std::string &region,
               const ShotEnvironment &environment)
{
    cliErr(modeLine(coords, layout, strategy));

    QString grabError;
    const QPixmap screen = environment.grabScreen(&grabError);
    if (screen.isNull()) {
        cliErr("[cli] failed to grab screen");
        if (!grabError.isEmpty())
            cliErr("[cli] " + grabError.toStdString());
        cliOut(buildErrorJson("cannot grab screen", 3));
        return 3;
    }

    QPixmap selected;
    if (!region.empty()) {
        cliErr("[cli] using region: " + region);
        const ParsedRegion parsed = parseRegion(region);
        const std::vector<int> &v = parsed.values;
        auto valuesText = [&v] {
            return "x=" + std::to_string(v[0]) + ", y=" + std::to_string(v[1]) + ", w=" + std::to_string(v[2])
                + ", h=" + std::to_string(v[3]);
        };
        switch (parsed.error) {
        case RegionError::Format:
            return regionFailure("[cli] invalid region format: " + region,
                                 "invalid region format, expected x,y,w,h");
        case RegionError::Count:
            return regionFailure("[cli] region needs 4 values (x,y,w,h), got " + std::to_string(v.size()),
                                 "region needs 4 values (x,y,w,h)");
        case RegionError::Values:
            return regionFailure("[cli] invalid region values: " + valuesText(),
                                 "invalid region values");
        case RegionError::None:
            break;
        }
        if (!cutRegion(screen, v, selected)) {
            // An empty cut would otherwise come back as the whole screen.
            return regionFailure("[cli] invalid region values: " + valuesText() + " (outside the "
                                     + sizeText(screen) + " screen)",
                                 "invalid region values");
        }
        cliErr("[cli] captured region: " + sizeText(selected));
    } else {
        cliErr("[cli] screenshot mode, please select screen region...");
        selected = selectWithOverlay(screen);
        // A picture copied from the overlay's toolbar would vanish when this process exits.
        ClipboardKeeper::keepOwnClipboard();
        if (selected.isNull()) {
            cliErr("[cli] screenshot cancelled");
            cliOut(buildErrorJson("screenshot cancelled", 4));
            return 4;
        }
        cliErr("[cli] captured region: " + sizeText(selected));
    }

    cliErr("[cli] initializing OCR engine...");
    const std::unique_ptr<EngineHolder> engine = environment.startEngine();
    if (!engine) {
        cliErr("[cli] OCR init failed");
        cliOut(buildErrorJson("OCR init failed", 2));
        return 2;
    }

    std::vector<OcrBlock> blocks;
    try {
        const EngineInput input = engineInput(selected.toImage());
        cliErr("[cli] recognizing...");
        blocks = engine->recognize(input.pixels());
    } catch (...) {
        // An engine error must end in a JSON answer, not in an abort without one.
        const std::string text = currentExceptionText();
        cliErr("[cli] processing failed: " + text);
        cliOut(buildErrorJson(text));
        return 1;
    }

    if (layout && !blocks.empty()) {
        try {
            applyLayout(blocks, strategy);
        } catch (...) {
            cliErr("[cli] layout failed: " + currentExceptionText());
        }
    }

    const bool full = coords || layout;
    cliOut(full ? buildFullResultJson(blocks, "", "") : buildTextResultJson(blocks, "", ""));
    cliErr("[cli] done, " + std::to_string(blocks.size())
           + (full ? " blocks (coords/layout mode)" : " blocks (text mode)"));
    return 0;
}
