/*
 * Answers a screenshot request in two stages. On the serving thread, the primary screen is grabbed
 * and the capture service lets the user mark a region. The region is then recognised later on the
 * request's worker into the result JSON. A screen already taken, or a region the capture service
 * refuses, gets a 503 with Retry-After. A failed grab or an empty selection gets a 200 carrying
 * the "screenshot cancelled" error document.
 */
#include "http/ScreenshotRoute.h"

#include "capture/CaptureService.h"
#include "documents/ResultJson.h"
#include "http/RecognitionWork.h"
#include "http/RouteHelpers.h"
#include "pipeline/RecognitionPipeline.h"
#include "platform/ScreenGrab.h"

#include <QPixmap>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

HttpReply recognizeRegion(RecognitionWork &work, const QImage &picture, const RequestOptions &o)
{
    OnePageSink sink;
    runPipeline(PageSource::decoded(picture), work.pipelineOptions(o.layout, o.layoutStrategy), sink);
    // A cancelled request stops here, before its result is read or a reply is built.
    work.throwIfCancelled();
    // What cannot be recognised here is the server's failure, answered as such.
    const std::string failure = sink.failureText();
    if (!failure.empty())
        throw std::runtime_error(failure);
    logLayoutFailure(sink.page, QStringLiteral("screenshot layout failed"));
    const std::vector<OcrBlock> &blocks = sink.page.blocks;
    // Coordinates go into the result when asked for, and always when layout is.
    const std::string json = buildResultJson(blocks, o.coords || o.layout);
    return {200, kJson, QByteArray::fromStdString(json)};
}

HttpReply alreadyInProgress()
{
    HttpReply reply(503, kJson, QByteArray::fromStdString(buildErrorJson("screenshot already in progress")));
    reply.extraHeaders = "Retry-After: 1\r\n";
    return reply;
}

}  // namespace

RouteAnswer screenshotRoute(const RequestOptions &options, CaptureService &capture)
{
    // Refused before the grab: the screen shows the other capture's overlay.
    if (capture.screenTaken())
        return alreadyInProgress();
    QString why;
    const QPixmap screen = ScreenGrab::grabPrimaryScreen(&why);
    // A failed grab is only logged: the picture stays null and the request is answered as
    // cancelled.
    if (screen.isNull())
        qWarning("[http] screenshot: %s", qPrintable(why));
    bool refused = false;
    const QPixmap picture = screen.isNull() ? QPixmap() : capture.selectRegion(screen, &refused);
    if (refused)
        return alreadyInProgress();
    if (picture.isNull())
        return HttpReply(200, kJson, QByteArray::fromStdString(buildErrorJson("screenshot cancelled")));
    // `QPixmap` belongs to the GUI thread, so the worker gets a `QImage` converted here, and the
    // options by value.
    return RouteAnswer::later(
        [options, image = picture.toImage()](RecognitionWork &work) { return recognizeRegion(work, image, options); });
}
