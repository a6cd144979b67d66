#pragma once
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"
#include "http/RouteAnswer.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

// The routes of a service as a table: each found by its method and path (both compared
// exactly, the path without its query), with the checks it needs before its handler runs,
// the body it takes and whether pages of other origins may read its replies. OPTIONS is
// answered 204 for any path; a request no route takes gets the table's "not found" reply.
// The table runs handlers and knows nothing of connections; a handler knows nothing of the
// table.
class RouteTable {
public:
    // A refusal, or nothing when the request may go on. Checks need only the header: they run
    // as soon as it is complete (before any body is read) and again before the handler.
    using Check = std::function<std::optional<HttpReply>(const HttpRequest &)>;
    using Handler = std::function<RouteAnswer(const HttpRequest &, const RequestOptions &)>;

    struct Route {
        QByteArray method;
        QByteArray path;
        Handler handler;
        std::vector<Check> checks;  // in order: the first refusal is the reply
        qint64 bodyLimit = 0;       // the largest body taken; 0: none (it is dropped unread)
        // Replies carry the CORS lines that let pages of any origin read them. Off for routes
        // whose replies reveal this machine (the history, the screen): no page of another
        // origin may read them.
        bool crossOrigin = true;
    };

    // Runs for every request but OPTIONS, whatever its path, before the route's own checks.
    void setGuard(Check guard) { guard_ = std::move(guard); }
    void setNotFound(HttpReply reply) { notFound_ = std::move(reply); }
    void add(Route route) { routes_.push_back(std::move(route)); }

    // From the header alone: the refusal of the request, if any, and the body it may send.
    std::optional<HttpReply> refusal(const HttpRequest &request) const;
    qint64 bodyLimit(const HttpRequest &request) const;

    // The complete request's answer. Exceptions of the handler reach the caller.
    RouteAnswer answer(const HttpRequest &request) const;

private:
    const Route *find(const HttpRequest &request) const;
    static std::optional<HttpReply> firstRefusal(const Route &route, const HttpRequest &request);

    Check guard_;
    HttpReply notFound_;
    std::vector<Route> routes_;
};
