/*
 * Finds, checks and runs the route of a request, in two stages. `refusal` and `bodyLimit` work
 * from the header alone. `answer` works on the complete request and repeats the same order:
 * OPTIONS first, then the guard, the route lookup and the route's own checks, and only then the
 * handler, with options read from the query. For a route that is not `crossOrigin`,
 * `sameOriginOnly` wraps the handler's answer. That way every reply it can lead to has CORS off:
 * the immediate one, the busy one, one built later and one finished back on the serving thread.
 */
#include "http/RouteTable.h"

namespace {

// Replies of a route whose answers no page of another origin may read, those made later on
// the worker (and back on the serving thread) included.
RouteAnswer sameOriginOnly(RouteAnswer answer)
{
    answer.reply.cors = false;
    if (answer.busy)
        answer.busy->cors = false;
    if (answer.build) {
        // The build runs later on a builder thread, so the flag can only be cleared on the reply
        // it returns then, inside a new function.
        answer.build = [build = std::move(answer.build)] {
            HttpReply reply = build();
            reply.cors = false;
            return reply;
        };
    }
    if (answer.work) {
        answer.work = [work = std::move(answer.work)](RecognitionWork &recognition) {
            HttpReply reply = work(recognition);
            reply.cors = false;
            // A reply finished on the serving thread is a separate reply made even later, so it is
            // wrapped as well.
            if (reply.finishOnServerThread) {
                reply.finishOnServerThread = [finish = std::move(reply.finishOnServerThread)] {
                    HttpReply finished = finish();
                    finished.cors = false;
                    return finished;
                };
            }
            return reply;
        };
    }
    return answer;
}

}  // namespace

const RouteTable::Route *RouteTable::find(const HttpRequest &request) const
{
    const QByteArray path = routePath(request.path);
    // A linear scan where the first route added wins: a second route with the same method and path
    // is never reached.
    for (const Route &route : routes_) {
        if (route.method == request.method && route.path == path)
            return &route;
    }
    return nullptr;
}

std::optional<HttpReply> RouteTable::firstRefusal(const Route &route, const HttpRequest &request)
{
    for (const Check &check : route.checks) {
        if (std::optional<HttpReply> refusal = check(request)) {
            // Checks build their replies without knowing the route, so a same-origin route's
            // refusal loses CORS here.
            if (!route.crossOrigin)
                refusal->cors = false;
            return refusal;
        }
    }
    return std::nullopt;
}

std::optional<HttpReply> RouteTable::refusal(const HttpRequest &request) const
{
    // OPTIONS is never refused, not even by the guard, since `answer` replies 204 to it for any
    // path.
    if (request.method == "OPTIONS")
        return std::nullopt;
    if (guard_) {
        if (std::optional<HttpReply> refusal = guard_(request))
            return refusal;
    }
    const Route *route = find(request);
    return route ? firstRefusal(*route, request) : std::nullopt;
}

qint64 RouteTable::bodyLimit(const HttpRequest &request) const
{
    const Route *route = find(request);
    // A request no route takes gets 0, so its body is dropped unread.
    return route ? route->bodyLimit : 0;
}

RouteAnswer RouteTable::answer(const HttpRequest &request) const
{
    if (request.method == "OPTIONS")
        return HttpReply(204, "text/plain; charset=utf-8", QByteArray());
    if (guard_) {
        if (std::optional<HttpReply> refusal = guard_(request))
            return *refusal;
    }
    const Route *route = find(request);
    if (!route)
        return notFound_;
    if (std::optional<HttpReply> refusal = firstRefusal(*route, request))
        return *refusal;
    RouteAnswer answer = route->handler(request, RequestOptions::fromQuery(parseQuery(request.path)));
    return route->crossOrigin ? answer : sameOriginOnly(std::move(answer));
}
