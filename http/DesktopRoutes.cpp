// The gate of the routes that act on this machine's desktop ("/screenshot", "/tiptrace").
#include "http/OcrHttpServer.h"

#include "documents/ResultJson.h"
#include "http/EngineBusy.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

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

HttpReply OcrHttpServer::routeDesktop(const HttpRequest &request, const RequestOptions &options,
                                      const QByteArray &path)
{
    const bool screenshot = path == "/screenshot";
    HttpReply reply;
    if (!isLocalClient(request)) {
        reply = screenshot ? HttpReply(403, kJson,
                                       QByteArray::fromStdString(buildErrorJson("screenshot is only available from localhost")))
                           : HttpReply(403, kJson,
                                       "{\"success\":false,\"data\":\"\",\"message\":\"tiptrace is only available from localhost\"}");
    } else if (!engine_) {
        reply = screenshot ? HttpReply(500, kJson, QByteArray::fromStdString(buildErrorJson("OCR engine not ready")))
                           : HttpReply(500, kJson, "{\"success\":false,\"data\":\"\",\"message\":\"OCR engine not ready\"}");
    } else if (engineInUse()) {
        reply = HttpReply(503, kJson, QByteArray::fromStdString(buildErrorJson("OCR engine busy, try again later")));
        reply.extraHeaders = "Retry-After: 1\r\n";
    } else {
        try {
            reply = screenshot ? routeScreenshot(options) : HttpReply(200, kJson, handleTiptrace(request.body));
        } catch (const EngineBusy &) {
            reply = HttpReply(503, kJson, QByteArray::fromStdString(buildErrorJson("OCR engine busy, try again later")));
            reply.extraHeaders = "Retry-After: 1\r\n";
        }
    }
    // No page of another origin may read what these routes reveal about the desktop.
    reply.cors = false;
    return reply;
}
