#pragma once
// "/tiptrace": the automation actions over HTTP, on this machine's screen. The request is a
// JSON object read with Qt's JSON parser; its replies are those of the command line
// (documents/TiptraceJson.h).
#include "automation/TiptraceActions.h"
#include "capture/ScreenRegion.h"
#include "http/HttpRequest.h"
#include "http/RouteAnswer.h"

#include <QByteArray>
#include <QString>

#include <string>

// The largest body the route takes.
constexpr qint64 kMaxTiptraceBodyBytes = qint64(1024) * 1024;

struct TiptraceHttpRequest {
    TiptraceRequest action;
    std::string image;  // a picture file on this machine, instead of the screen
    ScreenRect region;  // all zeros: the whole screen
    // Not empty when the request is refused before anything is captured: the reply's
    // message ("缺少 action 参数", "缺少 text 参数", "未知 action: Click").
    std::string refusal;
    // Not empty when the body is not one JSON object: why, for the log. Such a body reads
    // as an object without members.
    std::string unreadBody;
};

// "action" (string, required), "text" (string, required by the searching actions),
// "occurrence" (integer; another type, or a value below 1, means 1), "location" (string,
// else the centre), "image" (string path, refused when it holds a NUL), "region" ("x,y,w,h"
// as regionOrWholeScreen() reads it; another type, like a region that is no region, means
// the whole screen; not looked at when an image is given). An empty body, or one that is not
// one JSON object, reads as an object without members: "缺少 action 参数".
TiptraceHttpRequest parseTiptraceRequest(const QByteArray &body);

// The screen is grabbed here, on the serving thread; the picture is recognised on the
// request's worker and the action done back on the serving thread.
RouteAnswer tiptraceRoute(const HttpRequest &request);

// What the route answers while the line of requests waiting for the engine is full: the
// automation's own failure document, with status 200, as all its failures are.
HttpReply tiptraceBusyReply();
