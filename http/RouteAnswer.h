#pragma once
#include "http/HttpResponse.h"

#include <functional>
#include <optional>
#include <utility>

class RecognitionWork;

// What a route gives for a request: its reply now (a reply that is at hand: a constant, an
// error document), the recognition whose result is the reply, or the build of a reply that
// takes a while without the engine (reading a file). The work runs on a worker thread of the
// request's own (RequestWorker), holding the engine's claim; a build runs on a builder
// thread (ReplyBuilder). Neither may touch what belongs to the serving thread (the screen,
// the clipboard): what has to end there goes into the reply's finishOnServerThread.
struct RouteAnswer {
    using Work = std::function<HttpReply(RecognitionWork &)>;
    using Build = std::function<HttpReply()>;

    RouteAnswer() = default;
    RouteAnswer(HttpReply now) : reply(std::move(now)) {}
    // busy: the reply when the engine is taken by the time the work would start (the
    // owner that lends it may claim it at any time); none: engineBusyReply().
    static RouteAnswer later(Work work, std::optional<HttpReply> busy = std::nullopt)
    {
        RouteAnswer answer;
        answer.work = std::move(work);
        answer.busy = std::move(busy);
        return answer;
    }
    static RouteAnswer offThread(Build build)
    {
        RouteAnswer answer;
        answer.build = std::move(build);
        return answer;
    }

    HttpReply reply;  // unless work or build is set
    Work work;
    std::optional<HttpReply> busy;  // with work
    Build build;
};
