// "/tiptrace": the automation actions over HTTP, on this machine's screen. The screen is
// grabbed on the thread that serves the connections (the only one that may), the picture is
// read and recognised on the request's worker, and the action (a click, a clipboard copy)
// is done back on the serving thread.
#include "http/TiptraceRoute.h"

#include "automation/TiptraceSession.h"
#include "capture/CaptureService.h"
#include "capture/ScreenRegion.h"
#include "documents/TiptraceJson.h"
#include "http/JobControl.h"
#include "http/RecognitionWork.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <climits>
#include <cmath>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

HttpReply tiptraceReply(bool success, const std::string &data, const std::string &message)
{
    return {200, kJson, QByteArray::fromStdString(tiptraceResultJson(success, data, message))};
}

std::string stringMember(const QJsonObject &o, const char *key, bool &present, bool &wrongType)
{
    const QJsonValue v = o.value(QLatin1String(key));
    present = !v.isUndefined() && !v.isNull();
    wrongType = present && !v.isString();
    return v.isString() ? v.toString().toStdString() : std::string();
}

} // namespace

TiptraceHttpRequest parseTiptraceRequest(const QByteArray &body)
{
    TiptraceHttpRequest r;
    QJsonObject o;
    // An empty body is a request without members; anything else must be one JSON object,
    // whole: a body cut short or followed by more is not read as if it said nothing.
    if (!body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) {
            r.refusal = "无效的 JSON 请求: " + error.errorString().toStdString() + " (offset "
                        + std::to_string(error.offset) + ")";
            return r;
        }
        if (!document.isObject()) {
            r.refusal = "无效的 JSON 请求: the body must be a JSON object";
            return r;
        }
        o = document.object();
    }
    bool present = false, wrongType = false;

    const std::string action = stringMember(o, "action", present, wrongType);
    if (action.empty()) {
        r.refusal = "缺少 action 参数";
        return r;
    }
    r.action.action = tiptraceActionFromName(action);
    if (r.action.action == TiptraceAction::None) {
        r.refusal = "未知 action: " + action;
        return r;
    }
    r.action.text = stringMember(o, "text", present, wrongType);
    if (tiptraceActionTakesText(r.action.action) && r.action.text.empty()) {
        r.refusal = "缺少 text 参数";
        return r;
    }
    const QJsonValue occurrence = o.value(QLatin1String("occurrence"));
    if (occurrence.isDouble()) {
        const double n = occurrence.toDouble();
        r.action.occurrence = n >= INT_MAX ? INT_MAX : n < 1 ? 1 : int(std::floor(n));
    }
    const std::string location = stringMember(o, "location", present, wrongType);
    r.action.location = parseClickLocation(location.empty() ? std::string("center") : location);

    r.image = stringMember(o, "image", present, wrongType);
    if (wrongType) {
        r.refusal = "图片识别失败: image must be a string path";
        return r;
    }
    // A path is cut at its first NUL by the system: "c1.png\u0000.txt" would read c1.png.
    if (r.image.find('\0') != std::string::npos) {
        r.refusal = "图片识别失败: image path contains a NUL character";
        return r;
    }
    // With a picture to read, no screen is captured: a region, however written, is no concern.
    if (!r.image.empty())
        return r;
    const std::string region = stringMember(o, "region", present, wrongType);
    if (wrongType) {
        r.refusal = "无效的区域参数: region must be a string \"x,y,w,h\"";
        return r;
    }
    if (!region.empty()) {
        const ParsedRegion parsed = parseRegion(region);
        if (!parsed.ok()) {
            r.refusal = "无效的区域参数: " + parsed.message() + " (" + parsed.detail(region) + ")";
            return r;
        }
        r.hasRegion = true;
        r.x = parsed.x();
        r.y = parsed.y();
        r.w = parsed.w();
        r.h = parsed.h();
    }
    return r;
}

RouteAnswer tiptraceRoute(const HttpRequest &httpRequest)
{
    const TiptraceHttpRequest request = parseTiptraceRequest(httpRequest.body);
    if (!request.refusal.empty())
        return tiptraceReply(false, "", request.refusal);

    // The screen is grabbed here and now; everything slow happens on the worker.
    ScreenPicture screen;
    if (request.image.empty()) {
        screen = request.hasRegion ? CaptureService::grabRegion(request.x, request.y, request.w, request.h)
                                   : CaptureService::grabRegion(0, 0, 0, 0);
        if (screen.picture.isNull()) {
            qWarning("[http] tiptrace: screen capture failed: %s", screen.error.c_str());
            return tiptraceReply(false, "", "屏幕截图失败");
        }
    }
    return RouteAnswer::later([request, screen](RecognitionWork &work) -> HttpReply {
        auto session = std::make_shared<TiptraceSession>(
            [&work](const EngineInput &input) { return work.recognizeImage(input); });
        if (!request.image.empty()) {
            // The client leaving, or the service stopping, ends the picture's decoding too.
            const bool read = session->loadImage(request.image, [&work] { return work.control().cancelled(); }) >= 0;
            work.throwIfCancelled();
            if (!read) {
                qWarning("[http] tiptrace: %s: %s", request.image.c_str(), session->lastError().c_str());
                return tiptraceReply(false, "", "图片识别失败");
            }
        } else if (session->recognizeScreen(screen) < 0) {
            qWarning("[http] tiptrace: recognition failed: %s", session->lastError().c_str());
            return tiptraceReply(false, "", "屏幕截图失败");
        }
        // The session is handed back without its recognizer, which belongs to this worker.
        HttpReply reply;
        reply.finishOnServerThread = [session, action = request.action]() {
            const TiptraceOutcome outcome = performTiptraceAction(*session, action, TiptraceFront::Service);
            if (outcome.desktopFailed)
                qWarning("[http] tiptrace: %s", outcome.note.c_str());
            if (!outcome.isList)
                return tiptraceReply(outcome.success, outcome.data, outcome.message);
            return HttpReply(200, kJson,
                             QByteArray::fromStdString(
                                 tiptraceListJson(session->blocks(), session->originX(), session->originY())));
        };
        return reply;
    });
}
