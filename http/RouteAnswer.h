#pragma once
#include "http/HttpResponse.h"

#include <functional>
#include <utility>

class RecognitionWork;

// What a route gives for a request: its reply now, or the recognition whose result is the
// reply. The work runs on a worker thread of the request's own (RequestWorker), holding
// the engine's claim; it must not touch what belongs to the serving thread (the screen, the
// clipboard, the routes' own state): what has to end there goes into the reply's
// finishOnServerThread.
struct RouteAnswer {
    using Work = std::function<HttpReply(RecognitionWork &)>;

    RouteAnswer() = default;
    RouteAnswer(HttpReply now) : reply(std::move(now)) {}
    static RouteAnswer later(Work work)
    {
        RouteAnswer answer;
        answer.work = std::move(work);
        return answer;
    }

    HttpReply reply;  // unless work is set
    Work work;
};
