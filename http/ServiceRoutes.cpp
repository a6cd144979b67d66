#include "http/ServiceRoutes.h"

#include "documents/ResultJson.h"
#include "documents/TiptraceJson.h"
#include "http/ImageRoutes.h"
#include "http/PdfRoutes.h"
#include "http/RouteHelpers.h"
#include "http/ScreenshotRoute.h"
#include "http/TiptraceRoute.h"
#include "http/WebPage.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

using Check = RouteTable::Check;

HttpReply tiptraceRefusal(int status, const char *message)
{
    return {status, kJson, QByteArray::fromStdString(tiptraceResultJson(false, "", message))};
}

}  // namespace

ServiceRoutes::ServiceRoutes(bool hasEngine, std::function<bool()> lineFull, std::function<quint16()> port,
                             CaptureService &capture, std::shared_ptr<ReplyDiskBudget> replyDisk)
    : access_(std::move(port)), history_(replyDisk), hasEngine_(hasEngine), lineFull_(std::move(lineFull)),
      replyDisk_(std::move(replyDisk))
{
    // With a key set, a request outside the table without it is refused (401), not told
    // what is there (404).
    table_.setGuard([this](const HttpRequest &request) -> std::optional<HttpReply> {
        if (request.method != "GET" && !access_.keyAccepted(request))
            return jsonError(401, "invalid api key");
        return std::nullopt;
    });
    table_.setNotFound(jsonError(404, "not found, use GET / or POST /ocr, /ocr-raw, /ocr-pdf, /screenshot, /tiptrace"));

    table_.add({"GET",
                "/",
                [](const HttpRequest &, const RequestOptions &) -> RouteAnswer {
                    return HttpReply(200, "text/html; charset=utf-8", webPageHtml());
                },
                {}});

    // Any web page the user visits could otherwise read the history: only pages of this
    // service on this machine may, and with the key when one is set.
    const Check historyReader = [this](const HttpRequest &request) -> std::optional<HttpReply> {
        if (!access_.isLoopbackOrigin(request))
            return jsonError(403, "forbidden: only pages of this service on this machine may read the history");
        if (!access_.keyAccepted(request))
            return jsonError(401, "invalid api key");
        return std::nullopt;
    };
    // Read and checked on a builder thread: a large history takes a while.
    RouteTable::Route history{"GET",
                              "/history",
                              [this](const HttpRequest &, const RequestOptions &) {
                                  return RouteAnswer::offThread([this] { return history_.history(); });
                              },
                              {historyReader}};
    history.crossOrigin = false;
    table_.add(history);
    history.path = "/history-download";
    history.handler = [this](const HttpRequest &, const RequestOptions &) {
        return RouteAnswer::offThread([this] { return history_.download(); });
    };
    table_.add(history);

    // A recognising request waits for the engine in line; a full line refuses it before its
    // body is read.
    const Check lineRoom = [this](const HttpRequest &) -> std::optional<HttpReply> {
        if (lineFull_())
            return engineBusyReply();
        return std::nullopt;
    };
    const Check engineReady = [this](const HttpRequest &) -> std::optional<HttpReply> {
        if (!hasEngine_)
            return jsonError(500, "OCR engine not ready");
        return std::nullopt;
    };
    // A client whose replies already fill its share of the disk (it does not take them) gets
    // no new one made.
    const Check replyRoom = [this](const HttpRequest &request) -> std::optional<HttpReply> {
        if (replyDisk_ && !replyDisk_->hasRoom(request.peerAddress))
            return repliesWaitingReply();
        return std::nullopt;
    };
    using Recognition = HttpReply (*)(RecognitionWork &, const HttpRequest &, const RequestOptions &);
    const auto addRecognising = [&](const char *path, Recognition route) {
        table_.add({"POST",
                    path,
                    [route](const HttpRequest &request, const RequestOptions &options) {
                        return RouteAnswer::later(
                            [route, request, options](RecognitionWork &work) { return route(work, request, options); });
                    },
                    {engineReady, lineRoom, replyRoom},
                    HttpRequestParser::kMaxBodyBytes});
    };
    addRecognising("/ocr-raw", &rawImageRoute);
    addRecognising("/ocr", [](RecognitionWork &work, const HttpRequest &request, const RequestOptions &options) {
        return uploadRoute(work, request, options, false);
    });
    addRecognising("/ocr-batch", [](RecognitionWork &work, const HttpRequest &request, const RequestOptions &options) {
        return uploadRoute(work, request, options, true);
    });
    addRecognising("/ocr-pdf", &searchablePdfRoute);

    // Only a program on this machine may drive its screen and pointer: the connection must
    // come from the loopback interface, and, as for the history, the request must not come
    // from a foreign web page (Origin) or through a name rebound to this machine (Host).
    // Each route refuses in its own document: the result error, or the automation reply.
    const Check screenshotFromHere = [this](const HttpRequest &request) -> std::optional<HttpReply> {
        if (!access_.isLocalClient(request))
            return jsonError(403, "screenshot is only available from localhost");
        return std::nullopt;
    };
    RouteTable::Route screenshot{
        "POST",
        "/screenshot",
        [&capture](const HttpRequest &, const RequestOptions &options) { return screenshotRoute(options, capture); },
        {screenshotFromHere, engineReady, lineRoom}};
    screenshot.crossOrigin = false;
    table_.add(screenshot);

    const Check tiptraceFromHere = [this](const HttpRequest &request) -> std::optional<HttpReply> {
        if (!access_.isLocalClient(request))
            return tiptraceRefusal(403, "tiptrace is only available from localhost");
        return std::nullopt;
    };
    const Check tiptraceEngineReady = [this](const HttpRequest &) -> std::optional<HttpReply> {
        if (!hasEngine_)
            return tiptraceRefusal(500, "OCR engine not ready");
        return std::nullopt;
    };
    // An automation script reads "success" alone: a full line is one more failure of the
    // action, in its document, not a status it would have to know.
    const Check tiptraceLineRoom = [this](const HttpRequest &) -> std::optional<HttpReply> {
        if (lineFull_())
            return tiptraceBusyReply();
        return std::nullopt;
    };
    RouteTable::Route tiptrace{
        "POST",
        "/tiptrace",
        [](const HttpRequest &request, const RequestOptions &) { return tiptraceRoute(request); },
        {tiptraceFromHere, tiptraceEngineReady, tiptraceLineRoom},
        kMaxTiptraceBodyBytes};
    tiptrace.crossOrigin = false;
    table_.add(tiptrace);
}
