#pragma once
#include "http/Exchange.h"
#include "http/ReplyDiskBudget.h"
#include "http/RouteAnswer.h"

#include <QObject>

#include <memory>

class EngineHolder;

// Runs the recognition of one request at a time, each on a worker thread of its own, and
// answers the request with the work's reply back on the thread that serves the connections.
// The request holds the engine's claim from the start of its work to its end: a recognition
// asked for while one runs, or while the owner that lends the engine holds it, is refused
// with 503 at once. A client that leaves stops its work at the next page.
class RequestWorker : public QObject {
    Q_OBJECT
public:
    // engine may be null only if no work is ever started. The engine is shared with its
    // owner, and the work under way holds it too: whoever lets go last releases it. The
    // replies' files are claimed from replyDisk (null: no bound).
    explicit RequestWorker(std::shared_ptr<EngineHolder> engine, std::shared_ptr<ReplyDiskBudget> replyDisk = nullptr,
                           QObject *parent = nullptr);
    // Stops the work under way (stop()).
    ~RequestWorker() override;

    // busy: the reply when the engine is taken (none: engineBusyReply()).
    void start(Exchange exchange, RouteAnswer::Work work, const std::optional<HttpReply> &busy = std::nullopt);
    // A request's work is under way.
    bool busy() const { return job_ != nullptr; }
    // A request's work is under way, or the engine's owner holds it.
    bool engineInUse() const;

    // Cancels the work under way (a page being drawn stops) and waits for it, a few seconds
    // at most; its client is answered all the same ("service stopping" when the work did
    // not finish). A worker that does not end by then is left to end with the process, and
    // its temporary files are removed.
    void stop();
    // A worker left a recognition running that did not end in time (it may still be using
    // the engine, so the process must end without destroying it).
    static bool abandonedWork() { return abandonedWork_; }

private slots:
    // The worker's news that its work has ended.
    void onJobFinished();

private:
    struct Job;
    void answerJob();

    std::shared_ptr<EngineHolder> engine_;
    std::shared_ptr<ReplyDiskBudget> replyDisk_;
    std::unique_ptr<Job> job_;
    static bool abandonedWork_;
};
