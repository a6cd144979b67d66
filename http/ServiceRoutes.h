#pragma once
#include "http/HistoryViews.h"
#include "http/HttpRequest.h"
#include "http/ReplyDiskBudget.h"
#include "http/HttpResponse.h"
#include "http/RouteAnswer.h"
#include "http/RouteTable.h"
#include "http/ServiceAccess.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CaptureService;

// The routes of the local HTTP service, filled into one table with what each needs before it
// runs: the API key for every method but GET (and OPTIONS), the history only for pages of
// this service on this machine, the desktop routes only for clients on this machine, and the
// recognising routes room in the line of requests waiting for the engine and room on the disk
// for the client's reply. A recognition is refused (503) as soon as its header shows that it
// could not start, before its upload comes in. The history's replies are made off the serving thread.
class ServiceRoutes {
public:
    // hasEngine: false answers the recognising routes "OCR engine not ready". lineFull
    // tells whether the line of requests at work or waiting for the engine is full. port is the
    // port the service answers on. capture is the screen the desktop routes take, shared with
    // the other front ends of the process; it must outlive the routes. replyDisk: the budget
    // the replies' files are claimed from (null: no bound).
    ServiceRoutes(bool hasEngine, std::function<bool()> lineFull, std::function<quint16()> port,
                  CaptureService &capture, std::shared_ptr<ReplyDiskBudget> replyDisk = nullptr);
    ServiceRoutes(const ServiceRoutes &) = delete;
    ServiceRoutes &operator=(const ServiceRoutes &) = delete;

    void setApiKey(const QString &key) { access_.setApiKey(key); }
    // See HistoryViews::setWriter.
    void setHistoryWriter(const features::HistoryWriter *writer) { history_.setWriter(writer); }
    bool requiresKey() const { return access_.requiresKey(); }

    // From the header alone: the refusal of the request, if any, and the body it may send.
    std::optional<HttpReply> refusal(const HttpRequest &request) const { return table_.refusal(request); }
    qint64 bodyLimit(const HttpRequest &request) const { return table_.bodyLimit(request); }
    // The complete request's answer: its reply, or the recognition that makes it. A route
    // may run an event loop (the screenshot overlay); exceptions reach the caller.
    RouteAnswer answer(const HttpRequest &request) { return table_.answer(request); }

private:
    ServiceAccess access_;
    HistoryViews history_;
    bool hasEngine_;
    std::function<bool()> lineFull_;
    std::shared_ptr<ReplyDiskBudget> replyDisk_;
    RouteTable table_;
};
