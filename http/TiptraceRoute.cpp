// "/tiptrace": the automation actions over HTTP, on this machine's screen. The screen is
// grabbed on the thread that serves the connections (the only one that may), the picture is
// read and recognised on the request's worker, and the action (a click, a clipboard copy)
// is done back on the serving thread.
#include "http/TiptraceRoute.h"

#include "automation/TiptraceSession.h"
#include "capture/RegionGrab.h"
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

}  // namespace

TiptraceHttpRequest parseTiptraceRequest(const QByteArray &body)
{
    TiptraceHttpRequest r;
    QJsonObject o;
    // A body that is not one JSON object, whole, is read as one without members: nothing of
    // it is taken (a body cut short names no action to do), and the reply says what is
    // missing.
    if (!body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            r.unreadBody = error.errorString().toStdString() + " (offset " + std::to_string(error.offset) + ")";
        else if (!document.isObject())
            r.unreadBody = "the body is not a JSON object";
        else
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
    r.region = regionOrWholeScreen(stringMember(o, "region", present, wrongType));
    return r;
}

RouteAnswer tiptraceRoute(const HttpRequest &httpRequest)
{
    const TiptraceHttpRequest request = parseTiptraceRequest(httpRequest.body);
    if (!request.unreadBody.empty())
        qDebug("[http] tiptrace: body not read: %s", request.unreadBody.c_str());
    if (!request.refusal.empty())
        return tiptraceReply(false, "", request.refusal);

    // The screen is grabbed here and now; everything slow happens on the worker.
    ScreenPicture screen;
    if (request.image.empty()) {
        const ScreenRect &region = request.region;
        screen = grabRegion(region.x, region.y, region.w, region.h);
        if (screen.picture.isNull()) {
            qWarning("[http] tiptrace: screen capture failed: %s", screen.error.c_str());
            return tiptraceReply(false, "", "屏幕截图失败");
        }
    }
    return RouteAnswer::later(
        [request, screen](RecognitionWork &work) -> HttpReply {
            auto session = std::make_shared<TiptraceSession>(
                [&work](const EngineInput &input) { return work.recognizeImage(input); });
            if (!request.image.empty()) {
                // The client leaving, or the service stopping, ends the picture's decoding too.
                const bool read =
                    session->loadImage(request.image, [&work] { return work.control().cancelled(); }) >= 0;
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
                return HttpReply(
                    200, kJson,
                    QByteArray::fromStdString(tiptraceListJson(session->blocks(), session->originX(),
                                                               session->originY(), ListScore::TwoDecimals)));
            };
            return reply;
        },
        tiptraceBusyReply());
}

HttpReply tiptraceBusyReply()
{
    return tiptraceReply(false, "", "OCR engine busy, try again later");
}
