// The gate of the routes that act on this machine's desktop ("/screenshot", "/tiptrace").
#include "http/OcrHttpServer.h"

#include "documents/ResultJson.h"
#include "documents/TiptraceJson.h"
#include "http/RouteHelpers.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

// Each route refuses in its own document: the result error, or the automation reply.
QByteArray refusal(bool screenshot, const char *screenshotMessage, const char *tiptraceMessage)
{
    return QByteArray::fromStdString(screenshot ? buildErrorJson(screenshotMessage)
                                                : tiptraceResultJson(false, "", tiptraceMessage));
}

} // namespace

// Only a program on this machine may drive its screen and pointer: the connection must come
// from the loopback interface, and, as for the history, the request must not come from a
// foreign web page (Origin) or through a name rebound to this machine (Host). The API key,
// when one is set, has been checked before routing.
bool OcrHttpServer::isLocalClient(const HttpRequest &request) const
{
    const QByteArray &peer = request.peerAddress;
    if (peer != "127.0.0.1" && peer != "::1")
        return false;
    return isLoopbackOrigin(request);
}

OcrHttpServer::RoutePlan OcrHttpServer::planDesktop(const HttpRequest &request, const RequestOptions &options,
                                                    const QByteArray &path)
{
    const bool screenshot = path == "/screenshot";
    RoutePlan plan;
    if (!isLocalClient(request)) {
        plan.reply = HttpReply(403, kJson, refusal(screenshot, "screenshot is only available from localhost",
                                                   "tiptrace is only available from localhost"));
    } else if (!engine_) {
        plan.reply = HttpReply(500, kJson, refusal(screenshot, "OCR engine not ready", "OCR engine not ready"));
    } else if (engineInUse()) {
        plan.reply = engineBusyReply();
    } else {
        plan = screenshot ? planScreenshot(options) : planTiptrace(request);
    }
    // No page of another origin may read what these routes reveal about the desktop.
    plan.reply.cors = false;
    return plan;
}
