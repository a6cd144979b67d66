#include "http/ConnectionCore.h"

#include "http/Connection.h"
#include "http/ReplyBody.h"
#include "platform/Sockets.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QIODevice>
#include <QSocketNotifier>
#include <QTimer>

#include <vector>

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

qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

ConnectionCore::ConnectionCore(Admit admit, Handle handle, std::shared_ptr<ReplyDiskBudget> replyDisk)
    : admit_(std::move(admit)), handle_(std::move(handle)), replyDisk_(std::move(replyDisk))
{}

ConnectionCore::~ConnectionCore()
{
    flushBeforeClosing();
    clients_.clear();
    // The core may be deleted from inside a notifier's activation (a handler that runs an
    // event loop, an owner reacting to a signal): the listening notifier is therefore no
    // child either, and it goes before its socket is closed.
    listenNotifier_.reset();
    if (listenSocket_ >= 0)
        Sockets::closeSocket(listenSocket_);
}

bool ConnectionCore::listen(const QByteArray &address, quint16 port)
{
    if (listenSocket_ >= 0)
        return true;
    QString error;
    listenSocket_ = Sockets::listenTcp(address, port, &error);
    if (listenSocket_ < 0) {
        qWarning().noquote() << "[http]" << error;
        return false;
    }
    listenNotifier_.reset(new QSocketNotifier(listenSocket_, QSocketNotifier::Read));
    connect(listenNotifier_.get(), &QSocketNotifier::activated, this, [this] { onListenReady(); });
    timeoutTimer_ = new QTimer(this);
    timeoutTimer_->setInterval(timeoutCheckInterval());
    connect(timeoutTimer_, &QTimer::timeout, this, [this] { checkTimeouts(); });
    timeoutTimer_->start();
    return true;
}

quint16 ConnectionCore::boundPort() const
{
    return listenSocket_ >= 0 ? Sockets::localPort(listenSocket_) : 0;
}

void ConnectionCore::setTimeouts(int headerMs, int bodyIdleMs, int writeStallMs)
{
    headerTimeoutMs_ = headerMs;
    bodyIdleTimeoutMs_ = bodyIdleMs;
    writeStallTimeoutMs_ = writeStallMs;
    if (timeoutTimer_)
        timeoutTimer_->setInterval(timeoutCheckInterval());
}

void ConnectionCore::setMinimumBodyRate(qint64 bytesPerSecond, int graceMs)
{
    minBodyBytesPerSecond_ = bytesPerSecond;
    bodyRateGraceMs_ = graceMs;
    if (timeoutTimer_)
        timeoutTimer_->setInterval(timeoutCheckInterval());
}

int ConnectionCore::timeoutCheckInterval() const
{
    const int shortest = qMin(qMin(headerTimeoutMs_, bodyIdleTimeoutMs_), qMin(writeStallTimeoutMs_, bodyRateGraceMs_));
    return qBound(20, shortest / 4, 500);
}

Connection *ConnectionCore::find(quint64 id) const
{
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

void ConnectionCore::onListenReady()
{
    for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
        const bool full = int(clients_.size()) >= kMaxConnections;
        Connection *victim = full ? evictionCandidate() : nullptr;
        if (full && !victim) {
            // Every connection is making progress: leave further clients in the kernel's
            // backlog until one ends or falls behind.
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
            // Sockets that connect and send nothing, headers that trickle, bodies and replies
            // that crawl: none of them may lock everyone else out, and none may push out a
            // client whose request is getting somewhere.
            closeClient(victim->id);
        }
        const quint64 id = nextClientId_++;
        auto c = std::make_unique<Connection>(id, a.fd, a.peerAddress, nowMs());
        c->readNotifier.reset(new QSocketNotifier(a.fd, QSocketNotifier::Read));
        connect(c->readNotifier.get(), &QSocketNotifier::activated, this, [this, id] { onClientReady(id); });
        clients_.emplace(id, std::move(c));
    }
}

qint64 ConnectionCore::transferred(const Connection *c)
{
    return c->replied ? c->replySent : c->parser.request().body.size();
}

qint64 ConnectionCore::transferStart(const Connection *c)
{
    return c->replied ? c->replyStartedAt : c->bodyStartedAt;
}

void ConnectionCore::sampleTransfer(Connection *c, qint64 now) const
{
    const qint64 start = transferStart(c);
    if (c->sampleAt < start) {
        // A transfer that has just begun (the body, or the reply after it).
        c->sampleAt = c->olderSampleAt = start;
        c->sampleBytes = c->olderSampleBytes = 0;
    }
    if (now - c->sampleAt >= bodyRateGraceMs_) {
        c->olderSampleAt = c->sampleAt;
        c->olderSampleBytes = c->sampleBytes;
        c->sampleAt = now;
        c->sampleBytes = transferred(c);
    }
}

bool ConnectionCore::keepsMinimumRate(const Connection *c, qint64 now, double *rate) const
{
    const qint64 start = transferStart(c);
    if (now - start <= bodyRateGraceMs_ || c->sampleAt < start)
        return true;
    const qint64 span = qMax<qint64>(1, now - c->olderSampleAt);
    const qint64 bytes = transferred(c) - c->olderSampleBytes;
    if (rate)
        *rate = double(bytes) / double(span);
    return bytes * 1000 >= minBodyBytesPerSecond_ * span;
}

Connection *ConnectionCore::evictionCandidate() const
{
    const qint64 now = nowMs();
    Connection *inHeader = nullptr;
    Connection *finished = nullptr;
    Connection *slowest = nullptr;
    double slowestRate = 0;
    // In order of acceptance: among equals the oldest gives way.
    for (const auto &entry : clients_) {
        Connection *c = entry.second.get();
        // A request being handled waits for the service, not for its client.
        if (c->handling)
            continue;
        if (!c->admitted && !c->replied) {
            // Still in its header, which a client sends at once: the longer it has taken, the
            // less it is a client's. What it trickled meanwhile does not count.
            if (!inHeader || c->acceptedAt < inHeader->acceptedAt)
                inHeader = c;
            continue;
        }
        if (c->replied && !c->sending()) {
            // Answered; only the client's close is awaited.
            if (!finished || c->drainUntil < finished->drainUntil)
                finished = c;
            continue;
        }
        double rate = 0;
        if (keepsMinimumRate(c, now, &rate))
            continue;
        if (!slowest || rate < slowestRate) {
            slowest = c;
            slowestRate = rate;
        }
    }
    if (inHeader)
        return inHeader;
    return finished ? finished : slowest;
}

void ConnectionCore::resumeAccepting()
{
    if (!acceptPaused_ || !listenNotifier_)
        return;
    if (int(clients_.size()) < kMaxConnections || evictionCandidate()) {
        acceptPaused_ = false;
        listenNotifier_->setEnabled(true);
    }
}

void ConnectionCore::onClientReady(quint64 id)
{
    Connection *c = find(id);
    if (!c)
        return;
    if (c->handling) {
        if (c->onLeft)
            watchHandledClient(c);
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
            sendResponse(c, {c->parser.errorStatus(), c->parser.errorContentType(), c->parser.errorBody()});
            return;
        }
        // Checked as soon as the header is complete, before a byte of the body is taken.
        if (state != HttpRequestParser::State::Header && !c->admitted && !admitAfterHeader(c))
            return;
        // Admission may have completed the request (a route that takes no body).
        if (c->parser.state() == HttpRequestParser::State::Complete) {
            handOver(c);
            return;
        }
        if (reads == kReadsPerTurn)
            return;
        const Sockets::IoResult r = Sockets::receive(c->fd, buffer, sizeof buffer);
        if (r.status == Sockets::IoStatus::Ok) {
            c->lastActivity = nowMs();
            c->parser.feed(buffer, r.bytes);
            continue;
        }
        if (r.status == Sockets::IoStatus::WouldBlock)
            return;
        // Peer closed or the connection broke before the request was complete.
        closeClient(id);
        return;
    }
}

bool ConnectionCore::admitAfterHeader(Connection *c)
{
    c->admitted = true;
    c->bodyStartedAt = nowMs();
    const HttpRequest &request = c->parser.request();
    c->headOnly = request.method == "HEAD";
    // The header as the handler will see it, with the peer (shares the parser's data).
    HttpRequest header = request;
    header.peerAddress = c->peerAddress;
    const Admission admission = admit_(header);
    if (admission.refusal) {
        refuseBeforeBody(c, *admission.refusal);
        return false;
    }
    if (request.contentLength > 0) {
        const qint64 limit = admission.bodyLimit;
        if (limit == 0) {
            // The route takes no body: it is answered without one, and what the client sends
            // is dropped unread.
            c->parser.skipBody();
            return true;
        }
        if (request.contentLength > limit) {
            refuseBeforeBody(
                c, jsonError(413, QStringLiteral("request body too large (limit %1 MiB)").arg(limit / (1024 * 1024))));
            return false;
        }
        if (!bodyBudget_.take(request.contentLength, c->bodyShare)) {
            HttpReply busy = jsonError(503, "too many uploads at once, try again later");
            busy.extraHeaders = "Retry-After: 1\r\n";
            refuseBeforeBody(c, busy);
            return false;
        }
    }
    if (c->parser.wantsContinue() && !c->continueSent) {
        c->continueSent = true;
        const quint64 id = c->id;
        queueBytes(c, continueReply());
        return find(id) != nullptr;
    }
    return true;
}

void ConnectionCore::refuseBeforeBody(Connection *c, const HttpReply &refusal)
{
    // Nothing of the body is kept: what the client still sends is read and dropped.
    c->parser = HttpRequestParser();
    c->bodyShare.reset();
    sendResponse(c, refusal);
}

void ConnectionCore::drainClient(Connection *c)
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
        closeClient(c->id);
        return;
    }
}

void ConnectionCore::watchHandledClient(Connection *c)
{
    char buffer[kReadChunk];
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
        const Sockets::IoResult r = Sockets::receive(c->fd, buffer, sizeof buffer);
        if (r.status == Sockets::IoStatus::Ok)
            continue;  // bytes beyond the request: dropped, as after a reply
        if (r.status == Sockets::IoStatus::WouldBlock)
            return;
        // The client has gone (or shut its side, which a client of this one-request protocol
        // does not do while it waits for the reply): nobody is left to read the reply.
        const quint64 id = c->id;
        const std::function<void()> onLeft = std::move(c->onLeft);
        c->onLeft = nullptr;
        onLeft();
        closeClient(id);
        return;
    }
}

void ConnectionCore::handOver(Connection *c)
{
    // While the request is in other hands (a handler may run an event loop, or answer after
    // work elsewhere) this connection is not read, except to see its client leave.
    c->handling = true;
    c->readNotifier->setEnabled(false);
    HttpRequest request = c->parser.takeRequest();
    request.peerAddress = c->peerAddress;
    // Last: the handler may end this connection, and the core with it.
    handle_(Exchange(this, c->id, std::move(request), std::move(c->bodyShare)));
}

void ConnectionCore::answer(quint64 id, const HttpReply &reply)
{
    Connection *c = find(id);
    if (!c || !c->handling)
        return;
    c->handling = false;
    c->onLeft = nullptr;
    sendResponse(c, reply);
}

void ConnectionCore::watchClient(quint64 id, std::function<void()> onLeft)
{
    Connection *c = find(id);
    if (!c || !c->handling)
        return;
    c->onLeft = std::move(onLeft);
    c->readNotifier->setEnabled(true);
}

void ConnectionCore::flushBeforeClosing()
{
    QElapsedTimer clock;
    clock.start();
    for (const auto &entry : clients_) {
        Connection *c = entry.second.get();
        while (nextReplyBytes(c) && clock.elapsed() < kDrainMs) {
            const Sockets::IoResult r = Sockets::send(c->fd, c->out.constData() + c->outPos, c->out.size() - c->outPos);
            if (r.status == Sockets::IoStatus::Ok)
                c->outPos += r.bytes;
            else if (r.status != Sockets::IoStatus::WouldBlock ||
                     !Sockets::waitWritable(c->fd, int(kDrainMs - clock.elapsed())))
                break;
        }
    }
}

void ConnectionCore::sendResponse(Connection *c, const HttpReply &reply)
{
    if (c->replied)
        return;
    c->replied = true;
    // From the reply on, whatever the client still sends (a refused body, bytes beyond the
    // declared length) is read and dropped, so that the connection can be closed cleanly.
    c->draining = true;
    if (!c->peerDone)
        c->readNotifier->setEnabled(true);
    c->replyStartedAt = nowMs();
    if (c->headOnly) {
        queueBytes(c, serializeHead(reply));
        return;
    }
    std::shared_ptr<QIODevice> file = reply.bodyFile;
    if (!file && reply.body.size() > kSpillBytes && reply.body.size() > replyBudget_.limit() - replyBudget_.held()) {
        // No room to hold it while its client takes it: it waits on the disk, read back a
        // piece at a time like any reply from a file. Kept in memory when even that fails,
        // or when the client's replies fill their share of the disk.
        file = ReplyBody::inTemporaryFile(reply.body,
                                          replyDisk_ ? replyDisk_->claim(c->peerAddress) : ReplyDiskBudget::Claim());
    }
    if (file) {
        // Set before the head is queued: the head may leave at once, and the reply is over
        // only when the file has followed it. The head announces the length; no more than
        // that is sent, whatever the file holds by then.
        const QByteArray head = serializeHead(reply);
        c->outFileLeft = reply.bodySize();
        c->outFile = std::move(file);
        if (!c->outFile->seek(0)) {
            closeClient(c->id);
            return;
        }
        queueBytes(c, head);
        return;
    }
    queueBytes(c, serializeReply(reply));
}

bool ConnectionCore::nextReplyBytes(Connection *c)
{
    if (c->outPos < c->out.size())
        return true;
    if (!c->out.isEmpty()) {
        // All of it sent: its room goes back to the others.
        c->out = QByteArray();
        c->outPos = 0;
        c->outShare.reset();
    }
    if (!c->outFile || c->outFileLeft <= 0)
        return false;
    const qint64 piece = qMin(kFileChunk, c->outFileLeft);
    replyBudget_.takeAnyway(piece, c->outShare);
    c->out = c->outFile->read(piece);
    c->outPos = 0;
    c->outFileLeft -= c->out.size();
    if (c->out.isEmpty()) {
        // The file ended before its size: the reply cannot be completed.
        c->outFile.reset();
        c->outShare.reset();
        return false;
    }
    return true;
}

void ConnectionCore::queueBytes(Connection *c, const QByteArray &bytes)
{
    if (c->outPos > 0 && c->outPos == c->out.size()) {
        c->out.clear();
        c->outPos = 0;
    }
    c->out += bytes;
    // Held already: it counts, whether or not there is room.
    c->outShare.reset();
    replyBudget_.takeAnyway(c->out.size(), c->outShare);
    c->lastWriteProgress = nowMs();
    flushClient(c);
}

void ConnectionCore::flushClient(Connection *c)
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
            if (c->replied)
                c->replySent += r.bytes;
            c->lastWriteProgress = nowMs();
            c->lastActivity = c->lastWriteProgress;
            continue;
        }
        if (r.status == Sockets::IoStatus::WouldBlock) {
            if (!c->writeNotifier) {
                c->writeNotifier.reset(new QSocketNotifier(c->fd, QSocketNotifier::Write));
                const quint64 id = c->id;
                connect(c->writeNotifier.get(), &QSocketNotifier::activated, this,
                        [this, id] { onClientWritable(id); });
            }
            c->writeNotifier->setEnabled(true);
            return;
        }
        closeClient(c->id);
        return;
    }
    if (c->writeNotifier)
        c->writeNotifier->setEnabled(false);
    if (c->replied)
        finishClient(c);
}

void ConnectionCore::onClientWritable(quint64 id)
{
    if (Connection *c = find(id))
        flushClient(c);
}

void ConnectionCore::finishClient(Connection *c)
{
    if (c->peerDone) {
        closeClient(c->id);
        return;
    }
    // Half-close: the client sees the end of the reply and closes its side, which the drain
    // reads before the socket is closed (or the time runs out).
    Sockets::shutdownWrite(c->fd);
    c->drainUntil = nowMs() + kDrainMs;
}

void ConnectionCore::closeClient(quint64 id)
{
    if (clients_.erase(id) == 0)
        return;
    resumeAccepting();
}

void ConnectionCore::checkTimeouts()
{
    const qint64 now = nowMs();
    std::vector<quint64> expired;
    std::vector<quint64> late;
    std::vector<quint64> slow;
    for (const auto &entry : clients_) {
        Connection *c = entry.second.get();
        if (c->handling)
            continue;
        if (c->admitted || c->replied)
            sampleTransfer(c, now);
        if (c->sending()) {
            if (now - c->lastWriteProgress > writeStallTimeoutMs_)
                expired.push_back(c->id);
        } else if (c->replied) {
            if (now > c->drainUntil)
                expired.push_back(c->id);
        } else if (c->parser.state() == HttpRequestParser::State::Header) {
            if (now - c->acceptedAt > headerTimeoutMs_)
                late.push_back(c->id);
        } else if (c->parser.state() == HttpRequestParser::State::Body) {
            const qint64 elapsed = now - c->bodyStartedAt;
            if (now - c->lastActivity > bodyIdleTimeoutMs_)
                late.push_back(c->id);
            else if (elapsed > bodyRateGraceMs_ &&
                     c->parser.request().body.size() * 1000 < minBodyBytesPerSecond_ * elapsed)
                slow.push_back(c->id);
        }
    }
    for (quint64 id : expired)
        closeClient(id);
    for (quint64 id : late) {
        if (Connection *c = find(id))
            refuseBeforeBody(c, jsonError(408, "request timeout"));
    }
    for (quint64 id : slow) {
        if (Connection *c = find(id))
            refuseBeforeBody(c, jsonError(408, QStringLiteral("request body too slow (less than %1 KiB/s)")
                                                   .arg(minBodyBytesPerSecond_ / 1024)));
    }
    // A connection may have fallen behind, or finished, since accepting was paused.
    resumeAccepting();
}
