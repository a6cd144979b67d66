/*
 * Runs the screenshot command. It grabs the screen through the environment's grabScreen, then
 * takes either the rectangle parsed from the region text or the one the user picks in the capture
 * overlay. It then starts the engine through startEngine and passes the picture through
 * runPipeline with a one-page sink. Each failure writes lines to standard error, one error JSON to
 * standard output, and returns the ShotExit code that the JSON also carries. The engine is started
 * only once a picture is in hand, so a failed grab, a bad region or a cancelled overlay never
 * waits for it.
 */
#include "app/ScreenshotMode.h"

#include "capture/CaptureService.h"
#include "capture/RegionGrab.h"
#include "documents/ImageInput.h"
#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "features/DocumentExtractors.h"
#include "pipeline/RecognitionPipeline.h"
#include "platform/ClipboardKeeper.h"
#include "platform/ConsoleLines.h"
#include "platform/ScreenGrab.h"

#include <stdexcept>

namespace {

// The first progress line. For example, coords=false, layout=true and strategy "s" give "[cli]
// mode: text + layout(s)"; the strategy is shown only when layout is on.
std::string modeLine(bool coords, bool layout, const std::string &strategy)
{
    std::string s = "[cli] mode: ";
    s += coords ? "coords" : "text";
    if (layout)
        s += " + layout(" + strategy + ")";
    return s;
}

// Gives "WxH", e.g. 1920 by 1080 becomes "1920x1080". It is used in the progress lines and in the
// out-of-screen message.
std::string sizeText(const QPixmap &picture)
{
    return std::to_string(picture.width()) + "x" + std::to_string(picture.height());
}

// The one exit for every region problem. The detailed line goes to standard error and the short
// message goes into the JSON. The JSON code and the return value are both BadRegion, so they
// always agree.
int regionFailure(const std::string &line, const char *message)
{
    cliErr(line);
    cliOut(buildErrorJson(message, ShotExit::BadRegion));
    return ShotExit::BadRegion;
}

}  // namespace

// start is captured by value and handed to init; it may be null, which is the default. A failed
// init yields nullptr, and runCliShot turns that into EngineFailed.
ShotEnvironment defaultShotEnvironment(EngineStart *start)
{
    ShotEnvironment env;
    env.grabScreen = [](QString *error) { return ScreenGrab::grabPrimaryScreen(error); };
    env.startEngine = [start]() -> std::unique_ptr<EngineHolder> {
        auto engine = std::make_unique<EngineHolder>();
        if (!engine->init(start))
            return nullptr;
        return engine;
    };
    return env;
}

// Uses the default environment without an EngineStart. main passes its own EngineStart through the
// other overload instead.
int runCliShot(bool coords, bool layout, const std::string &strategy, const std::string &region)
{
    return runCliShot(coords, layout, strategy, region, defaultShotEnvironment());
}

int runCliShot(bool coords, bool layout, const std::string &strategy, const std::string &region,
               const ShotEnvironment &environment)
{
    // Written before anything can fail, so every run logs its mode first.
    cliErr(modeLine(coords, layout, strategy));

    QString grabError;
    const QPixmap screen = environment.grabScreen(&grabError);
    // A null pixmap is the failure signal. grabError only adds detail when the grab filled it in.
    if (screen.isNull()) {
        cliErr("[cli] failed to grab screen");
        if (!grabError.isEmpty())
            cliErr("[cli] " + grabError.toStdString());
        cliOut(buildErrorJson("cannot grab screen", ShotExit::NoScreen));
        return ShotExit::NoScreen;
    }

    QPixmap selected;
    // A non-empty region bypasses the overlay, so nothing interactive happens in this branch.
    if (!region.empty()) {
        cliErr("[cli] using region: " + region);
        const ParsedRegion parsed = parseRegion(region);
        // Every error kind returns, so the code after the switch only ever sees a valid parse.
        switch (parsed.error) {
        case RegionError::Format:
            return regionFailure("[cli] invalid region format: " + parsed.detail(region), parsed.message().c_str());
        case RegionError::Count:
            return regionFailure("[cli] region needs 4 values (x,y,w,h), " + parsed.detail(region),
                                 parsed.message().c_str());
        case RegionError::Values:
            return regionFailure("[cli] invalid region values: " + parsed.detail(region), parsed.message().c_str());
        case RegionError::None:
            break;
        }
        // A null picture means the rectangle does not fit the grabbed screen. It is reported as a
        // Values error with the screen size appended.
        const ScreenPicture cut = cutRegion(screen, parsed.x(), parsed.y(), parsed.w(), parsed.h());
        if (cut.picture.isNull()) {
            // A copy, so that message() can be produced for the Values kind without altering
            // parsed.
            ParsedRegion outside = parsed;
            outside.error = RegionError::Values;
            return regionFailure("[cli] invalid region values: " + outside.detail(region) + " (outside the " +
                                     sizeText(screen) + " screen)",
                                 outside.message().c_str());
        }
        selected = QPixmap::fromImage(cut.picture);
        cliErr("[cli] captured region: " + sizeText(selected));
    } else {
        cliErr("[cli] screenshot mode, please select screen region...");
        CaptureService capture;
        capture.setExtractMenu(features::extractMenuEntries());
        // Blocks until the user selects a region or cancels; a null pixmap means cancelled.
        selected = capture.selectRegion(screen);
        // A picture copied from the overlay's toolbar would vanish when this process exits.
        ClipboardKeeper::keepOwnClipboard();
        // The clipboard is kept before this check, so it is also kept on a cancel.
        if (selected.isNull()) {
            cliErr("[cli] screenshot cancelled");
            cliOut(buildErrorJson("screenshot cancelled", ShotExit::Cancelled));
            return ShotExit::Cancelled;
        }
        cliErr("[cli] captured region: " + sizeText(selected));
    }

    cliErr("[cli] initializing OCR engine...");
    // The engine lives in this scope until return, so the recognizer bound to it below stays valid
    // for the whole pipeline run.
    const std::unique_ptr<EngineHolder> engine = environment.startEngine();
    if (!engine) {
        cliErr("[cli] OCR init failed");
        cliOut(buildErrorJson("OCR init failed", ShotExit::EngineFailed));
        return ShotExit::EngineFailed;
    }

    // The selected region through the one pipeline: recognised, laid out, every failure caught.
    struct RegionSink : OnePageSink {
        // Overridden only to print the progress line when the single page starts.
        void pageStarted(int) override { cliErr("[cli] recognizing..."); }
    } sink;
    PipelineOptions options;
    options.recognize = engineRecognizer(*engine);
    options.layout = layout;
    options.strategy = strategy;
    // The chosen pixmap enters the pipeline as an already decoded image.
    runPipeline(PageSource::decoded(selected.toImage()), options, sink);
    // The pipeline reports failures through the sink rather than by throwing. Any non-empty text
    // becomes RecognitionFailed.
    const std::string failure = sink.failureText();
    if (!failure.empty()) {
        // An engine error must end in a JSON answer, not in an abort without one.
        cliErr("[cli] processing failed: " + failure);
        cliOut(buildErrorJson(failure, ShotExit::RecognitionFailed));
        return ShotExit::RecognitionFailed;
    }
    // A layout error does not fail the run: it is only logged, and the blocks are still written.
    if (!sink.page.layoutError.empty())
        cliErr("[cli] layout failed: " + sink.page.layoutError);
    const std::vector<OcrBlock> &blocks = sink.page.blocks;

    // Either flag asks buildResultJson for the full form; otherwise only text is written.
    const bool full = coords || layout;
    cliOut(buildResultJson(blocks, full));
    cliErr("[cli] done, " + std::to_string(blocks.size()) +
           (full ? " blocks (coords/layout mode)" : " blocks (text mode)"));
    return ShotExit::Done;
}
