#include "http/RequestWorker.h"

#include "engine/EngineHolder.h"
#include "http/JobControl.h"
#include "http/RecognitionWork.h"
#include "http/RouteHelpers.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

#include <optional>
#include <system_error>
#include <thread>

namespace {

// How long a stopping service waits for the recognition under way to see its cancellation.
// Pages stop drawing and every step checks between pages, so this is normally a matter of
// milliseconds; a step that does not end by then is left to end with the process, which the
// stop (2 s here, up to 2 s of reply flushing) must not hold for more than a few seconds.
constexpr int kStopWaitMs = 2000;

// The work's reply; a failure the routes did not turn into a reply is the server's.
HttpReply runWork(const RouteAnswer::Work &work, RecognitionWork &recognition)
{
    try {
        return work(recognition);
    } catch (const WorkCancelled &) {
        throw;
    } catch (const ReplyRefused &refused) {
        return replyRefusedReply(refused);
    } catch (...) {
        return serverErrorReply();
    }
}

}  // namespace

// The one recognition under way, on its worker thread.
struct RequestWorker::Job {
    explicit Job(Exchange exchange) : exchange(std::move(exchange)) {}
    Exchange exchange;
    std::shared_ptr<JobControl> control;
    std::shared_ptr<std::optional<HttpReply>> reply;  // empty until the work has ended
    std::thread thread;
};

bool RequestWorker::abandonedWork_ = false;

RequestWorker::RequestWorker(std::shared_ptr<EngineHolder> engine, std::shared_ptr<ReplyDiskBudget> replyDisk,
                             QObject *parent)
    : QObject(parent), engine_(std::move(engine)), replyDisk_(std::move(replyDisk))
{}

RequestWorker::~RequestWorker()
{
    stop();
}

void RequestWorker::start(Exchange exchange, RouteAnswer::Work work, const std::optional<HttpReply> &busy)
{
    // Checked when the header came, and again here: a route that ran an event loop (the
    // screenshot overlay) may find the line filled meanwhile.
    if (lineFull()) {
        exchange.answer(busy ? *busy : engineBusyReply());
        return;
    }
    auto job = std::make_unique<Job>(std::move(exchange));
    job->control = JobControl::create();
    job->reply = std::make_shared<std::optional<HttpReply>>();
    std::shared_ptr<EngineHolder> engine = engine_;
    std::shared_ptr<JobControl> control = job->control;
    std::shared_ptr<std::optional<HttpReply>> reply = job->reply;
    std::shared_ptr<ReplyDiskBudget> replyDisk = replyDisk_;
    QByteArray client = job->exchange.request().peerAddress;
    // The worker never touches the state of this object: it fills its reply and posts the news.
    // This object either joins it or abandons it before going (stop()), and the news is
    // posted only while it has not, so posting to it is safe.
    try {
        job->thread = std::thread([this, engine, control, reply, replyDisk, client, work = std::move(work)]() mutable {
            {
                RecognitionWork recognition(engine.get(), control, replyDisk, client);
                try {
                    *reply = runWork(work, recognition);
                } catch (const WorkCancelled &) {
                    // Stopped: the reply stays empty. This object still hears of the end.
                }
            }
            // Posted by name, carrying nothing: what this object learns of the work, it
            // reads from the job's own state under the job's lock.
            control->finish([this] { QMetaObject::invokeMethod(this, "onJobFinished", Qt::QueuedConnection); });
        });
    } catch (const std::system_error &e) {
        // Out of threads (or of memory for one's stack): this request is refused, the
        // service goes on and the next one may succeed.
        qWarning().noquote() << "[http] cannot start a recognition thread:" << e.what();
        job->exchange.answer(jsonError(503, "server out of resources, try again later"));
        return;
    }
    // Read on while the work runs or waits, to see the client leave: nobody is left to read
    // the result then, and the engine is wanted by the others. The work stops at its next
    // page, or leaves the line.
    const std::shared_ptr<JobControl> watched = job->control;
    job->exchange.watchClient([watched] {
        qDebug() << "[http] client left during its recognition; cancelling it";
        watched->cancel();
    });
    jobs_.push_back(std::move(job));
}

void RequestWorker::onJobFinished()
{
    // Every job whose work has ended is answered; news of jobs stopped and answered already
    // finds nothing. Taken out of the line first: an answer may let a new request in.
    std::vector<std::unique_ptr<Job>> ended;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if ((*it)->control->finished()) {
            ended.push_back(std::move(*it));
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::unique_ptr<Job> &job : ended) {
        job->thread.join();
        answerJob(std::move(job));
    }
}

void RequestWorker::stop()
{
    std::vector<std::unique_ptr<Job>> jobs = std::move(jobs_);
    jobs_.clear();
    for (const std::unique_ptr<Job> &job : jobs)
        job->control->cancel();
    // One wait for all of them: the stop must not take a few seconds per request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    for (std::unique_ptr<Job> &job : jobs) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (job->control->waitFinished(int(std::max<qint64>(0, left.count())))) {
            job->thread.join();
            answerJob(std::move(job));
            continue;
        }
        // Stuck in a step that does not look at the cancellation: it is left to end with the
        // process, without its temporary files and without ever reaching this object. Its
        // reply is not looked at: the worker may still write it.
        qWarning("[http] the recognition under way did not stop within %d ms; left to end with the process",
                 kStopWaitMs);
        job->control->abandon();
        job->thread.detach();
        abandonedWork_ = true;
        job->reply = std::make_shared<std::optional<HttpReply>>();
        answerJob(std::move(job));
    }
}

void RequestWorker::answerJob(std::unique_ptr<Job> job)
{
    // Work that ended keeps its reply, even when the service stops before delivering it;
    // work cut short by the stop tells its client so instead of leaving it without an answer.
    HttpReply reply = job->reply->has_value() ? std::move(**job->reply) : jsonError(503, "service stopping");
    if (reply.finishOnServerThread) {
        const auto finish = std::move(reply.finishOnServerThread);
        reply = finish();
    }
    job->exchange.answer(reply);
}
