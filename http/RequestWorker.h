#pragma once
#include "http/Exchange.h"
#include "http/ReplyDiskBudget.h"
#include "http/RouteAnswer.h"

#include <QObject>

#include <memory>
#include <vector>

class EngineHolder;

// Runs the recognition of each request on a worker thread of its own, and answers the request
// with the work's reply back on the thread that serves the connections. The works take the
// engine in turns, a page a turn, in the order they asked, with the recognitions of the owner
// that lends the engine (EngineHolder's line): a request that finds the engine in use waits,
// and is answered after the pages ahead of it. At most kMaxInLine requests are at work or
// waiting; past that a request is refused with 503 and Retry-After at once. A client that
// leaves stops its work at the next page, or leaves the line.
class RequestWorker : public QObject {
    Q_OBJECT
public:
    // Each holds its body (within the connection core's body budget) and a thread; eight
    // clients posting at the same moment all wait their turn.
    static constexpr int kMaxInLine = 16;

    // engine may be null only if no work is ever started. The engine is shared with its
    // owner, and the work under way holds it too: whoever lets go last releases it. The
    // replies' files are claimed from replyDisk (null: no bound).
    explicit RequestWorker(std::shared_ptr<EngineHolder> engine, std::shared_ptr<ReplyDiskBudget> replyDisk = nullptr,
                           QObject *parent = nullptr);
    // Stops the work under way (stop()).
    ~RequestWorker() override;

    // busy: the reply when the line is full (none: engineBusyReply()).
    void start(Exchange exchange, RouteAnswer::Work work, const std::optional<HttpReply> &busy = std::nullopt);
    // A request's work is under way (or waits for the engine).
    bool busy() const { return !jobs_.empty(); }
    // No room for another request in the line.
    bool lineFull() const { return int(jobs_.size()) >= kMaxInLine; }

    // Cancels the work under way (a page being drawn stops, a waiting one leaves the line)
    // and waits for it, a few seconds at most; each client is answered all the same ("service
    // stopping" when its work did not finish). A worker that does not end by then is left to
    // end with the process, and its temporary files are removed.
    void stop();
    // A worker left a recognition running that did not end in time (it may still be using
    // the engine, so the process must end without destroying it).
    static bool abandonedWork() { return abandonedWork_; }

private slots:
    // The worker's news that its work has ended.
    void onJobFinished();

private:
    struct Job;
    void answerJob(std::unique_ptr<Job> job);

    std::shared_ptr<EngineHolder> engine_;
    std::shared_ptr<ReplyDiskBudget> replyDisk_;
    // In the order they came.
    std::vector<std::unique_ptr<Job>> jobs_;
    static bool abandonedWork_;
};
