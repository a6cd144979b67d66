#include "http/OcrHttpServer.h"

#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "http/JobControl.h"
#include "http/RecognitionWork.h"
#include "http/ReplyBody.h"
#include "http/RouteHelpers.h"
#include "platform/Sockets.h"

#include <QDebug>
#include <QEvent>
#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace {

constexpr qint64 kReadChunk = 65536;
// Reads per notification: one client sending fast must not keep the others waiting; the
// notifier fires again while bytes remain.
constexpr int kReadsPerTurn = 16;
// How long a connection lingers after its reply, reading and dropping what the client still
// sends, before it is closed: closing with unread input resets the connection, which can
// destroy the reply before the client has read it.
constexpr qint64 kDrainMs = 2000;
constexpr int kAcceptBackoffMs = 200;
// Accepts per notification: between two rounds the clients just accepted get their first
// read, so a client whose request came with its connection is read before a crowd of idle
// ones arriving after it could push it out.
constexpr int kAcceptsPerTurn = 64;
// Pieces in which a reply's file is read as the client takes it: a connection holds one at a
// time, so the pieces held never add up to more than kMaxConnections of them (16 MiB). They
// count in the reply budget but never wait for it: a reply from a file always moves on, and
// the replies made in memory give way instead (kSpillBytes).
constexpr qint64 kFileChunk = 64 * 1024;
// What one client is sent in one turn at most.
constexpr qint64 kSendPerTurn = 4 * kFileChunk;
// A reply held in memory larger than this, that does not fit in the reply budget, waits in a
// temporary file instead; smaller ones (an error document, the page) are held all the same.
constexpr qint64 kSpillBytes = 64 * 1024;
// How long a stopping service waits for the recognition under way to see its cancellation.
// Pages stop drawing and every step checks between pages, so this is normally a matter of
// milliseconds; a step that does not end by then is left to end with the process, which the
// stop (2 s here, up to 2 s of reply flushing) must not hold for more than a few seconds.
constexpr int kStopWaitMs = 2000;

qint64 nowMs()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return clock.elapsed();
}

QByteArray errorJson(const QString &message)
{
    return QByteArray::fromStdString(buildErrorJson(message.toStdString()));
}

}  // namespace

struct OcrHttpServer::ClientState {
    quint64 id = 0;
    int fd = -1;
    QByteArray peerAddress;
    HttpRequestParser parser;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    ByteBudget::Share bodyShare;   // the body's part of the body budget
    QByteArray out;
    qint64 outPos = 0;
    ByteBudget::Share outShare;    // out's part of the reply budget
    std::shared_ptr<QIODevice> outFile;  // the rest of the reply, after out
    qint64 acceptedAt = 0;
    qint64 lastWriteProgress = 0;
    qint64 bodyStartedAt = 0;      // when the header was complete
    qint64 lastActivity = 0;       // the last bytes received or sent
    qint64 drainUntil = 0;      // set once the reply is out
    bool handling = false;
    bool admitted = false;      // the header passed the checks that need no body
    bool continueSent = false;
    bool replied = false;
    bool draining = false;      // replied or refused: input is read and dropped
    bool peerDone = false;      // the client closed its sending side
    bool headOnly = false;      // a HEAD request: its reply carries no body
    bool sending() const { return outPos < out.size() || (outFile && !outFile->atEnd()); }
};

// The one recognition under way, on its worker thread.
struct OcrHttpServer::Job {
    quint64 clientId = 0;
    int fd = -1;
    std::shared_ptr<JobControl> control;
    std::shared_ptr<std::optional<HttpReply>> reply;  // empty until the work has ended
    std::thread thread;
    ByteBudget::Share bodyShare;  // the request's body is held until the work ends
};

bool OcrHttpServer::abandonedWork_ = false;

OcrHttpServer::OcrHttpServer(quint16 port, std::shared_ptr<EngineHolder> engine, QObject *parent)
    : QObject(parent), engine_(std::move(engine)), listenPort_(port)
{
}

OcrHttpServer::~OcrHttpServer()
{
    // The worker uses the engine and the temporary files: it ends before anything else goes.
    stopJob();
    // Replies already made (the stopped request's among them) leave before the sockets
    // close, within the drain time: a stopping service never cuts an answer short.
    flushBeforeClosing();
    // The server may be deleted from inside a notifier's activation (a route that runs an
    // event loop, an owner reacting to a signal): notifiers are therefore never children
    // and are released with deleteLater.
    const auto states = clients_;
    clients_.clear();
    for (ClientState *c : states) {
        for (QSocketNotifier *n : {c->readNotifier, c->writeNotifier}) {
            if (n) {
                n->setEnabled(false);
                n->disconnect(this);
                n->deleteLater();
            }
        }
        Sockets::closeSocket(c->fd);
        delete c;
    }
    if (listenNotifier_) {
        listenNotifier_->setEnabled(false);
        listenNotifier_->disconnect(this);
        listenNotifier_->deleteLater();
        listenNotifier_ = nullptr;
    }
    if (listenSocket_ >= 0) {
        Sockets::closeSocket(listenSocket_);
        listenSocket_ = -1;
    }
}

void OcrHttpServer::setTimeouts(int headerMs, int bodyIdleMs, int writeStallMs)
{
    headerTimeoutMs_ = headerMs;
    bodyIdleTimeoutMs_ = bodyIdleMs;
    writeStallTimeoutMs_ = writeStallMs;
    if (timeoutTimer_)
        timeoutTimer_->setInterval(timeoutCheckInterval());
}

void OcrHttpServer::setMinimumBodyRate(qint64 bytesPerSecond, int graceMs)
{
    minBodyBytesPerSecond_ = bytesPerSecond;
    bodyRateGraceMs_ = graceMs;
    if (timeoutTimer_)
        timeoutTimer_->setInterval(timeoutCheckInterval());
}

int OcrHttpServer::timeoutCheckInterval() const
{
    const int shortest = qMin(qMin(headerTimeoutMs_, bodyIdleTimeoutMs_), qMin(writeStallTimeoutMs_, bodyRateGraceMs_));
    return qBound(20, shortest / 4, 500);
}

bool OcrHttpServer::event(QEvent *e)
{
    if (e->type() == QEvent::DeferredDelete && handlingDepth_ > 0) {
        deletePending_ = true;
        return true;
    }
    return QObject::event(e);
}

bool OcrHttpServer::start()
{
    if (listenSocket_ >= 0)
        return true;
    // Without a key anyone who can reach the port could use the engine, so only this
    // machine may; a key opens the service to the network.
    listensOnAll_ = !apiKey.isEmpty();
    QString error;
    listenSocket_ = Sockets::listenTcp(listensOnAll_ ? "0.0.0.0" : "127.0.0.1", listenPort_, &error);
    if (listenSocket_ < 0) {
        qWarning().noquote() << "[http]" << error;
        return false;
    }
    listenNotifier_ = new QSocketNotifier(listenSocket_, QSocketNotifier::Read);
    connect(listenNotifier_, &QSocketNotifier::activated, this, &OcrHttpServer::onListenReady);
    timeoutTimer_ = new QTimer(this);
    timeoutTimer_->setInterval(timeoutCheckInterval());
    connect(timeoutTimer_, &QTimer::timeout, this, &OcrHttpServer::checkTimeouts);
    timeoutTimer_->start();
    qDebug() << "[http] listening on port" << port();
    qDebug() << "[http] ready";
    return true;
}

quint16 OcrHttpServer::port() const
{
    const quint16 bound = Sockets::localPort(listenSocket_);
    return bound ? bound : listenPort_;
}

void OcrHttpServer::onListenReady()
{
    for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
        const bool full = clients_.size() >= kMaxConnections;
        if (full && !longestIdle()) {
            // Every connection is being handled: leave further clients in the kernel's
            // backlog until one ends.
            acceptPaused_ = true;
            listenNotifier_->setEnabled(false);
            return;
        }
        const Sockets::Accepted a = Sockets::acceptClient(listenSocket_);
        if (a.status == Sockets::AcceptStatus::NoneWaiting)
            return;
        if (a.status == Sockets::AcceptStatus::Transient)
            continue;
        if (a.status == Sockets::AcceptStatus::OutOfResources) {
            // The pending client stays queued and keeps the notifier firing; without a
            // pause this would spin at full speed until a descriptor frees up.
            qDebug() << "[http] accept failed for lack of resources, backing off";
            listenNotifier_->setEnabled(false);
            QTimer::singleShot(kAcceptBackoffMs, this, [this] {
                if (listenNotifier_ && !acceptPaused_)
                    listenNotifier_->setEnabled(true);
            });
            return;
        }
        if (full) {
            // Sockets that connect and send nothing, bodies that trickle, replies nobody
            // takes: none of them may lock everyone else out. The connection that has been
            // idle longest makes room, whatever it was doing.
            closeClient(longestIdle()->fd);
        }
        auto *c = new ClientState;
        c->id = nextClientId_++;
        c->fd = a.fd;
        c->peerAddress = a.peerAddress;
        c->acceptedAt = nowMs();
        c->lastActivity = c->acceptedAt;
        c->readNotifier = new QSocketNotifier(a.fd, QSocketNotifier::Read);
        const int fd = a.fd;
        connect(c->readNotifier, &QSocketNotifier::activated, this, [this, fd] { onClientReady(fd); });
        clients_.insert(fd, c);
    }
}

OcrHttpServer::ClientState *OcrHttpServer::longestIdle() const
{
    ClientState *idlest = nullptr;
    for (ClientState *c : clients_) {
        // A request being handled waits for the service, not for its client.
        if (c->handling)
            continue;
        if (!idlest || c->lastActivity < idlest->lastActivity
            || (c->lastActivity == idlest->lastActivity && c->id < idlest->id))
            idlest = c;
    }
    return idlest;
}

void OcrHttpServer::resumeAccepting()
{
    if (acceptPaused_ && clients_.size() < kMaxConnections && listenNotifier_) {
        acceptPaused_ = false;
        listenNotifier_->setEnabled(true);
    }
}

void OcrHttpServer::onClientReady(int socketFd)
{
    ClientState *c = clients_.value(socketFd);
    if (!c)
        return;
    if (c->handling) {
        if (job_ && job_->clientId == c->id)
            watchJobClient(c);
        return;
    }
    if (c->draining) {
        drainClient(c);
        return;
    }
    char buffer[kReadChunk];
    for (int reads = 0;; ++reads) {
        const HttpRequestParser::State state = c->parser.state();
        if (state == HttpRequestParser::State::Failed) {
            sendResponse(socketFd, {c->parser.errorStatus(), c->parser.errorContentType(), c->parser.errorBody()});
            return;
        }
        // Checked as soon as the header is complete, before a byte of the body is taken.
        if (state != HttpRequestParser::State::Header && !c->admitted && !admitAfterHeader(c))
            return;
        // Admission may have completed the request (a route that takes no body).
        if (c->parser.state() == HttpRequestParser::State::Complete) {
            handleRequest(socketFd);
            return;
        }
        if (reads == kReadsPerTurn)
            return;
        const Sockets::IoResult r = Sockets::receive(socketFd, buffer, sizeof buffer);
        if (r.status == Sockets::IoStatus::Ok) {
            c->lastActivity = nowMs();
            c->parser.feed(buffer, r.bytes);
            continue;
        }
        if (r.status == Sockets::IoStatus::WouldBlock)
            return;
        // Peer closed or the connection broke before the request was complete.
        closeClient(socketFd);
        return;
    }
}

bool OcrHttpServer::admitAfterHeader(ClientState *c)
{
    c->admitted = true;
    c->bodyStartedAt = nowMs();
    const HttpRequest &request = c->parser.request();
    c->headOnly = request.method == "HEAD";
    if (std::optional<HttpReply> refusal = refusalBeforeBody(request)) {
        refuseBeforeBody(c, *refusal);
        return false;
    }
    if (request.contentLength > 0) {
        const qint64 limit = bodyLimit(request);
        if (limit == 0) {
            // The route takes no body: it is answered without one, and what the client sends
            // is dropped unread.
            c->parser.skipBody();
            return true;
        }
        if (request.contentLength > limit) {
            refuseBeforeBody(c, {413, "application/json; charset=utf-8",
                                 errorJson(QStringLiteral("request body too large (limit %1 MiB)")
                                               .arg(limit / (1024 * 1024)))});
            return false;
        }
        if (!bodyBudget_.take(request.contentLength, c->bodyShare)) {
            HttpReply busy = {503, "application/json; charset=utf-8",
                              errorJson(QStringLiteral("too many uploads at once, try again later"))};
            busy.extraHeaders = "Retry-After: 1\r\n";
            refuseBeforeBody(c, busy);
            return false;
        }
    }
    if (c->parser.wantsContinue() && !c->continueSent) {
        c->continueSent = true;
        const int fd = c->fd;
        const quint64 id = c->id;
        queueBytes(c, continueReply());
        const ClientState *still = clients_.value(fd);
        return still && still->id == id;
    }
    return true;
}

void OcrHttpServer::refuseBeforeBody(ClientState *c, const HttpReply &refusal)
{
    // Nothing of the body is kept: what the client still sends is read and dropped.
    c->parser = HttpRequestParser();
    c->bodyShare.reset();
    sendResponse(c->fd, refusal);
}

void OcrHttpServer::drainClient(ClientState *c)
{
    char buffer[kReadChunk];
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        const Sockets::IoResult r = Sockets::receive(c->fd, buffer, sizeof buffer);
        if (r.status == Sockets::IoStatus::Ok) {
            c->lastActivity = nowMs();
            continue;
        }
        if (r.status == Sockets::IoStatus::WouldBlock)
            return;
        if (r.status == Sockets::IoStatus::Closed && c->sending()) {
            // The client has said all it will; the rest of the reply still goes out.
            c->peerDone = true;
            c->readNotifier->setEnabled(false);
            return;
        }
        closeClient(c->fd);
        return;
    }
}

void OcrHttpServer::watchJobClient(ClientState *c)
{
    char buffer[kReadChunk];
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        const Sockets::IoResult r = Sockets::receive(c->fd, buffer, sizeof buffer);
        if (r.status == Sockets::IoStatus::Ok)
            continue;  // bytes beyond the request: dropped, as after a reply
        if (r.status == Sockets::IoStatus::WouldBlock)
            return;
        // The client has gone (or shut its side, which a client of this one-request protocol
        // does not do while it waits for the reply): nobody is left to read the result, and
        // the engine is wanted by the next request. The work stops at its next page.
        qDebug() << "[http] client left during its recognition; cancelling it";
        job_->control->cancel();
        closeClient(c->fd);
        return;
    }
}

void OcrHttpServer::handleRequest(int socketFd)
{
    ClientState *c = clients_.value(socketFd);
    if (!c)
        return;
    // While the request is handled (a route may run an event loop, or recognise on the
    // worker) this connection must not be read again, and its socket number must not be
    // answered twice should the connection end and the number be reused.
    c->handling = true;
    c->readNotifier->setEnabled(false);
    const quint64 id = c->id;
    HttpRequest request = c->parser.takeRequest();
    request.peerAddress = c->peerAddress;
    ByteBudget::Share bodyShare = std::move(c->bodyShare);

    QPointer<OcrHttpServer> self(this);
    RoutePlan plan;
    ++handlingDepth_;
    try {
        plan = planRoute(request);
    } catch (const std::exception &e) {
        plan.reply = {500, "application/json; charset=utf-8",
                      errorJson(QStringLiteral("server error: %1").arg(QString::fromUtf8(e.what())))};
    } catch (...) {
        plan.reply = {500, "application/json; charset=utf-8", errorJson(QStringLiteral("server error: unknown exception"))};
    }
    if (!self)
        return;
    --handlingDepth_;
    c = clients_.value(socketFd);
    if (c && c->id == id) {
        if (plan.work) {
            startJob(c, std::move(request), std::move(plan.work));
            if (job_ && job_->clientId == id)
                job_->bodyShare = std::move(bodyShare);
        } else {
            c->handling = false;
            sendResponse(socketFd, plan.reply);
        }
    }
    if (deletePending_ && handlingDepth_ == 0)
        deleteLater();
}

void OcrHttpServer::startJob(ClientState *client, HttpRequest request, Work work)
{
    // A route that ran an event loop (the screenshot overlay) may find that another request
    // has started its recognition meanwhile, or the owner that lends the engine its own: one
    // at a time. The request holds the engine's claim until its work is done.
    EngineClaim claim = job_ ? EngineClaim() : engine_->tryClaim();
    if (!claim) {
        client->handling = false;
        sendResponse(client->fd, engineBusyReply());
        return;
    }
    auto job = std::make_unique<Job>();
    job->clientId = client->id;
    job->fd = client->fd;
    job->control = JobControl::create();
    job->reply = std::make_shared<std::optional<HttpReply>>();
    std::shared_ptr<EngineHolder> engine = engine_;
    std::shared_ptr<JobControl> control = job->control;
    std::shared_ptr<std::optional<HttpReply>> reply = job->reply;
    // The worker never touches the server's state: it fills its reply and posts the news.
    // The server either joins it or abandons it before going (stopJob()), and the news is
    // posted only while it has not, so posting to the server is safe.
    try {
        job->thread = std::thread([this, engine, control, reply, work = std::move(work),
                                   claim = std::move(claim)]() mutable {
            {
                RecognitionWork recognition(engine.get(), control);
                try {
                    *reply = runWork(work, recognition);
                } catch (const WorkCancelled &) {
                    // Stopped: the reply stays empty. The server still hears of the end, which
                    // frees the engine for the next request.
                }
            }
            claim.release();
            // Posted by name, carrying nothing: what the server learns of the work, it reads
            // from the job's own state under the job's lock.
            control->finish([this] { QMetaObject::invokeMethod(this, "onJobFinished", Qt::QueuedConnection); });
        });
    } catch (const std::system_error &e) {
        // Out of threads (or of memory for one's stack): this request is refused, the
        // service goes on and the next one may succeed.
        qWarning().noquote() << "[http] cannot start a recognition thread:" << e.what();
        client->handling = false;
        sendResponse(client->fd, jsonError(503, "server out of resources, try again later"));
        return;
    }
    job_ = std::move(job);
    // Read on while the work runs, to see the client leave.
    client->readNotifier->setEnabled(true);
}

void OcrHttpServer::onJobFinished()
{
    // The news of a job that was stopped and answered already is stale.
    if (!job_ || !job_->control->finished())
        return;
    job_->thread.join();
    replyToJob();
}

void OcrHttpServer::stopJob()
{
    if (!job_)
        return;
    job_->control->cancel();
    if (job_->control->waitFinished(kStopWaitMs)) {
        job_->thread.join();
        replyToJob();
        return;
    }
    // Stuck in a step that does not look at the cancellation: it is left to end with the
    // process, without its temporary files and without ever reaching this server. Its reply
    // is not looked at: the worker may still write it.
    qWarning("[http] the recognition under way did not stop within %d ms; left to end with the process",
             kStopWaitMs);
    job_->control->abandon();
    job_->thread.detach();
    abandonedWork_ = true;
    job_->reply = std::make_shared<std::optional<HttpReply>>();
    replyToJob();
}

void OcrHttpServer::replyToJob()
{
    const int fd = job_->fd;
    const quint64 id = job_->clientId;
    // Work that ended keeps its reply, even when the service stops before delivering it;
    // work cut short by the stop tells its client so instead of leaving it without an answer.
    HttpReply reply = job_->reply->has_value() ? std::move(**job_->reply) : jsonError(503, "service stopping");
    if (reply.finishOnServerThread) {
        const auto finish = std::move(reply.finishOnServerThread);
        reply = finish();
    }
    job_.reset();
    ClientState *c = clients_.value(fd);
    if (c && c->id == id) {
        c->handling = false;
        sendResponse(fd, reply);
    }
}

void OcrHttpServer::flushBeforeClosing()
{
    QElapsedTimer clock;
    clock.start();
    for (ClientState *c : qAsConst(clients_)) {
        while (nextReplyBytes(c) && clock.elapsed() < kDrainMs) {
            const Sockets::IoResult r =
                Sockets::send(c->fd, c->out.constData() + c->outPos, c->out.size() - c->outPos);
            if (r.status == Sockets::IoStatus::Ok)
                c->outPos += r.bytes;
            else if (r.status != Sockets::IoStatus::WouldBlock
                     || !Sockets::waitWritable(c->fd, int(kDrainMs - clock.elapsed())))
                break;
        }
    }
}

void OcrHttpServer::sendResponse(int socketFd, const HttpReply &reply)
{
    ClientState *c = clients_.value(socketFd);
    if (!c || c->replied)
        return;
    c->replied = true;
    // From the reply on, whatever the client still sends (a refused body, bytes beyond the
    // declared length) is read and dropped, so that the connection can be closed cleanly.
    c->draining = true;
    if (!c->peerDone)
        c->readNotifier->setEnabled(true);
    if (c->headOnly) {
        queueBytes(c, serializeHead(reply));
        return;
    }
    std::shared_ptr<QIODevice> file = reply.bodyFile;
    if (!file && reply.body.size() > kSpillBytes && reply.body.size() > replyBudget_.limit() - replyBudget_.held()) {
        // No room to hold it while its client takes it: it waits on the disk, read back a
        // piece at a time like any reply from a file. Kept in memory when even that fails.
        file = ReplyBody::inTemporaryFile(reply.body);
    }
    if (file) {
        // Set before the head is queued: the head may leave at once, and the reply is over
        // only when the file has followed it.
        c->outFile = std::move(file);
        if (!c->outFile->seek(0)) {
            closeClient(socketFd);
            return;
        }
        queueBytes(c, serializeHead(reply));
        return;
    }
    queueBytes(c, serializeReply(reply));
}

bool OcrHttpServer::nextReplyBytes(ClientState *c)
{
    if (c->outPos < c->out.size())
        return true;
    if (!c->out.isEmpty()) {
        // All of it sent: its room goes back to the others.
        c->out = QByteArray();
        c->outPos = 0;
        c->outShare.reset();
    }
    if (!c->outFile || c->outFile->atEnd())
        return false;
    replyBudget_.takeAnyway(kFileChunk, c->outShare);
    c->out = c->outFile->read(kFileChunk);
    c->outPos = 0;
    if (c->out.isEmpty()) {
        // The file ended before its size: the reply cannot be completed.
        c->outFile.reset();
        c->outShare.reset();
        return false;
    }
    return true;
}

void OcrHttpServer::queueBytes(ClientState *client, const QByteArray &bytes)
{
    if (client->outPos > 0 && client->outPos == client->out.size()) {
        client->out.clear();
        client->outPos = 0;
    }
    client->out += bytes;
    // Held already: it counts, whether or not there is room.
    client->outShare.reset();
    replyBudget_.takeAnyway(client->out.size(), client->outShare);
    client->lastWriteProgress = nowMs();
    flushClient(client);
}

void OcrHttpServer::flushClient(ClientState *c)
{
    // One client whose socket takes all it is given must not keep the others waiting: past
    // kSendPerTurn it goes on at the next notification, like a client that reads slowly.
    qint64 sent = 0;
    while (nextReplyBytes(c)) {
        const bool turnOver = sent >= kSendPerTurn;
        const Sockets::IoResult r =
            turnOver ? Sockets::IoResult{Sockets::IoStatus::WouldBlock, 0}
                     : Sockets::send(c->fd, c->out.constData() + c->outPos, c->out.size() - c->outPos);
        if (r.status == Sockets::IoStatus::Ok) {
            c->outPos += r.bytes;
            sent += r.bytes;
            c->lastWriteProgress = nowMs();
            c->lastActivity = c->lastWriteProgress;
            continue;
        }
        if (r.status == Sockets::IoStatus::WouldBlock) {
            if (!c->writeNotifier) {
                c->writeNotifier = new QSocketNotifier(c->fd, QSocketNotifier::Write);
                const int fd = c->fd;
                connect(c->writeNotifier, &QSocketNotifier::activated, this, [this, fd] { onClientWritable(fd); });
            }
            c->writeNotifier->setEnabled(true);
            return;
        }
        closeClient(c->fd);
        return;
    }
    if (c->writeNotifier)
        c->writeNotifier->setEnabled(false);
    if (c->replied)
        finishClient(c);
}

void OcrHttpServer::onClientWritable(int socketFd)
{
    if (ClientState *c = clients_.value(socketFd))
        flushClient(c);
}

void OcrHttpServer::finishClient(ClientState *c)
{
    if (c->peerDone) {
        closeClient(c->fd);
        return;
    }
    // Half-close: the client sees the end of the reply and closes its side, which the drain
    // reads before the socket is closed (or the time runs out).
    Sockets::shutdownWrite(c->fd);
    c->drainUntil = nowMs() + kDrainMs;
}

void OcrHttpServer::closeClient(int socketFd)
{
    ClientState *c = clients_.take(socketFd);
    if (!c)
        return;
    // Usually called from this client's own notifier activation: disable now, delete later.
    for (QSocketNotifier *n : {c->readNotifier, c->writeNotifier}) {
        if (n) {
            n->setEnabled(false);
            n->disconnect(this);
            n->deleteLater();
        }
    }
    Sockets::closeSocket(c->fd);
    delete c;
    resumeAccepting();
}

void OcrHttpServer::checkTimeouts()
{
    const qint64 now = nowMs();
    QList<int> expired;
    QList<int> late;
    QList<int> slow;
    for (ClientState *c : qAsConst(clients_)) {
        if (c->handling)
            continue;
        if (c->sending()) {
            if (now - c->lastWriteProgress > writeStallTimeoutMs_)
                expired.append(c->fd);
        } else if (c->replied) {
            if (now > c->drainUntil)
                expired.append(c->fd);
        } else if (c->parser.state() == HttpRequestParser::State::Header) {
            if (now - c->acceptedAt > headerTimeoutMs_)
                late.append(c->fd);
        } else if (c->parser.state() == HttpRequestParser::State::Body) {
            const qint64 elapsed = now - c->bodyStartedAt;
            if (now - c->lastActivity > bodyIdleTimeoutMs_)
                late.append(c->fd);
            else if (elapsed > bodyRateGraceMs_ && c->parser.request().body.size() * 1000 < minBodyBytesPerSecond_ * elapsed)
                slow.append(c->fd);
        }
    }
    for (int fd : qAsConst(expired))
        closeClient(fd);
    for (int fd : qAsConst(late)) {
        if (ClientState *c = clients_.value(fd))
            refuseBeforeBody(c, {408, "application/json; charset=utf-8", errorJson(QStringLiteral("request timeout"))});
    }
    for (int fd : qAsConst(slow)) {
        if (ClientState *c = clients_.value(fd))
            refuseBeforeBody(c, {408, "application/json; charset=utf-8",
                                 errorJson(QStringLiteral("request body too slow (less than %1 KiB/s)")
                                               .arg(minBodyBytesPerSecond_ / 1024))});
    }
}
