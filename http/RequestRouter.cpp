// Choosing the route of a request, the API key and the drive-by checks.
#include "http/OcrHttpServer.h"

#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "http/JobControl.h"
#include "http/RecognitionWork.h"
#include "http/RouteHelpers.h"
#include "http/WebPage.h"

#include <QStringList>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

// Compares without an early exit so the time taken does not tell how much of a guessed
// key was right.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Seeding diff with the size difference keeps a prefix from matching. "abc" against "abcd"
    // differs even though the padded loop compares the missing byte as 0.
    unsigned diff = unsigned(a.size() ^ b.size());
    const int n = qMax(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? uchar(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? uchar(b.at(i)) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

// "localhost", an IPv4 loopback address or "[::1]", followed by ":port" (the port may be
// left out only for port 80, as browsers do).
bool isLoopbackHost(const QString &host, quint16 port)
{
    QString name = host.trimmed().toLower();
    QString portText;
    // A bracketed IPv6 host such as "[::1]:8080" gives the name "::1" and the port text ":8080".
    // Anything after "]" that is not ":port" is refused below.
    if (name.startsWith(QLatin1Char('['))) {
        const int close = name.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        portText = name.mid(close + 1);
        name = name.mid(1, close - 1);
    } else {
        // The split is at the last colon, so "localhost:8080" splits correctly. An unbracketed
        // IPv6 address splits wrongly and then matches no accepted name.
        const int colon = name.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            portText = name.mid(colon);
            name = name.left(colon);
        }
    }
    if (portText.isEmpty()) {
        if (port != 80)
            return false;
    } else {
        bool ok = false;
        if (!portText.startsWith(QLatin1Char(':')) || portText.mid(1).toUInt(&ok, 10) != port || !ok)
            return false;
    }
    if (name == QLatin1String("localhost"))
        return true;
    if (name == QLatin1String("::1"))
        return true;
    const QStringList octets = name.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    for (const QString &octet : octets) {
        bool ok = false;
        if (octet.isEmpty() || octet.size() > 3 || octet.toUInt(&ok, 10) > 255 || !ok)
            return false;
    }
    return octets.first() == QLatin1String("127");
}

bool isRecognisingPath(const QByteArray &path)
{
    return path == "/ocr-raw" || path == "/ocr" || path == "/ocr-batch" || path == "/ocr-pdf";
}

}  // namespace

bool OcrHttpServer::keyAccepted(const HttpRequest &request, const QHash<QString, QString> &query) const
{
    // With no key configured, every request passes.
    if (apiKey.isEmpty())
        return true;
    // The header wins; the "token" query value is read only when the header is missing or blank.
    QString given = request.headers.value(QStringLiteral("x-api-key")).trimmed();
    if (given.isEmpty())
        given = query.value(QStringLiteral("token")).trimmed();
    return constantTimeEquals(given.toUtf8(), apiKey.toUtf8());
}

// Routes that reveal or act on this machine must not be reachable by whatever web page the
// user happens to visit: a foreign Origin (cross-site fetch) or a foreign Host (a DNS name
// rebound to 127.0.0.1) is refused.
bool OcrHttpServer::isLoopbackOrigin(const HttpRequest &request) const
{
    // A missing Host header reads as empty and is refused by isLoopbackHost.
    const QString host = request.headers.value(QStringLiteral("host"));
    if (!isLoopbackHost(host, port()))
        return false;
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    if (origin == request.headers.constEnd())
        return true;
    return origin.value().compare(QLatin1String("http://") + host.trimmed(), Qt::CaseInsensitive) == 0;
}

bool OcrHttpServer::engineInUse() const
{
    // Busy while a job of this server runs, or while anyone else holds the engine's claim.
    return job_ != nullptr || (engine_ && engine_->claimed());
}

std::optional<HttpReply> OcrHttpServer::refusalBeforeBody(const HttpRequest &request) const
{
    const QByteArray &method = request.method;
    // Preflight requests are never refused, so browsers get their CORS answer.
    if (method == "OPTIONS")
        return std::nullopt;
    const QHash<QString, QString> query = parseQuery(request.path);
    const QByteArray path = routePath(request.path);
    // The origin is checked before the key. Both refusals go out without CORS headers.
    if (method == "GET" && (path == "/history" || path == "/history-download")) {
        HttpReply reply;
        if (!isLoopbackOrigin(request))
            reply = jsonError(403, "forbidden: only pages of this service on this machine may read the history");
        else if (!keyAccepted(request, query))
            reply = jsonError(401, "invalid api key");
        else
            return std::nullopt;
        reply.cors = false;
        return reply;
    }
    // Other GET routes, such as "/", need no key.
    if (method != "GET" && !keyAccepted(request, query))
        return jsonError(401, "invalid api key");
    // A recognition that could not start anyway is refused before its upload comes in.
    if (method == "POST" && isRecognisingPath(path) && engine_ && engineInUse())
        return engineBusyReply();
    return std::nullopt;
}

qint64 OcrHttpServer::bodyLimit(const HttpRequest &request) const
{
    // Zero for anything that is not a POST to a route that reads a body.
    if (request.method != "POST")
        return 0;
    const QByteArray path = routePath(request.path);
    if (isRecognisingPath(path))
        return HttpRequestParser::kMaxBodyBytes;
    if (path == "/tiptrace")
        return kMaxTiptraceBodyBytes;
    return 0;
}

OcrHttpServer::RoutePlan OcrHttpServer::planRoute(const HttpRequest &request)
{
    const QHash<QString, QString> query = parseQuery(request.path);
    const RequestOptions options = RequestOptions::fromQuery(query);
    const QByteArray path = routePath(request.path);
    const QByteArray &method = request.method;

    // Preflight gets an empty 204.
    if (method == "OPTIONS")
        return {{204, "text/plain; charset=utf-8", QByteArray()}, {}};
    if (std::optional<HttpReply> refusal = refusalBeforeBody(request))
        return {*refusal, {}};

    if (method == "GET") {
        if (path == "/")
            return {{200, "text/html; charset=utf-8", webPageHtml()}, {}};
        if (path == "/history" || path == "/history-download") {
            HttpReply reply = path == "/history" ? historyViews_.history() : historyViews_.download();
            reply.cors = false;
            return {reply, {}};
        }
    }

    if (method == "POST") {
        if (path == "/screenshot" || path == "/tiptrace")
            return planDesktop(request, options, path);
        if (isRecognisingPath(path)) {
            if (!engine_)
                return {jsonError(500, "OCR engine not ready"), {}};
            // One recognising request at a time, and none while the owner works through a
            // document with the engine: waiting here would hold a connection (and its body)
            // for as long as a whole document takes.
            if (engineInUse())
                return {engineBusyReply(), {}};
            // Each lambda copies the request and options, because the work runs later against a
            // RecognitionWork. The final branch is "/ocr-pdf".
            Work work;
            if (path == "/ocr-raw")
                work = [request, options](RecognitionWork &w) { return w.rawImageRoute(request, options); };
            else if (path == "/ocr")
                work = [request, options](RecognitionWork &w) { return w.uploadRoute(request, options, false); };
            else if (path == "/ocr-batch")
                work = [request, options](RecognitionWork &w) { return w.uploadRoute(request, options, true); };
            else
                work = [request, options](RecognitionWork &w) { return w.searchablePdfRoute(request, options); };
            // An empty reply with work attached: the caller runs the work to get the real reply.
            return {HttpReply(), work};
        }
    }

    // Everything else is a 404, including a GET to a route that takes only POST.
    return {jsonError(404, "not found, use GET / or POST /ocr, /ocr-raw, /ocr-pdf, /screenshot, /tiptrace"), {}};
}

HttpReply OcrHttpServer::runWork(const Work &work, RecognitionWork &recognition)
{
    try {
        // WorkCancelled is rethrown so the caller sees the cancellation. Any other exception
        // becomes a 500 carrying its message.
        return work(recognition);
    } catch (const WorkCancelled &) {
        throw;
    } catch (const std::exception &e) {
        return {500, kJson, QByteArray::fromStdString(buildErrorJson(
                                "server error: " + std::string(e.what())))};
    } catch (...) {
        return {500, kJson, QByteArray::fromStdString(buildErrorJson("server error: unknown exception"))};
    }
}

HttpReply OcrHttpServer::routeRequest(const HttpRequest &request)
{
    RoutePlan plan = planRoute(request);
    if (!plan.work)
        return plan.reply;
    HttpReply reply;
    {
        // The inner scope destroys the RecognitionWork and its job control before the reply's
        // finish step runs.
        RecognitionWork recognition(engine_.get(), JobControl::create());
        reply = runWork(plan.work, recognition);
    }
    // The finish step runs here, on the calling thread, and its result replaces the reply.
    if (reply.finishOnServerThread)
        reply = reply.finishOnServerThread();
    return reply;
}
