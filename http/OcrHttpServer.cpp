#include "http/OcrHttpServer.h"

#include "documents/ResultJson.h"
#include "platform/Sockets.h"

#include <QDebug>
#include <QEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <exception>

namespace {

constexpr qint64 kReadChunk = 65536;
// Time an error reply gets to reach a client that is still sending a body we refused.
constexpr qint64 kDrainMs = 2000;
constexpr int kAcceptBackoffMs = 200;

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
    QByteArray out;
    qint64 outPos = 0;
    qint64 acceptedAt = 0;
    qint64 lastWriteProgress = 0;
    qint64 drainUntil = 0;
    bool handling = false;
    bool continueSent = false;
    bool replied = false;
    bool draining = false;
};

OcrHttpServer::OcrHttpServer(quint16 port, EngineHolder *engine, QObject *parent)
    : QObject(parent), engine_(engine), listenPort_(port)
{
}

OcrHttpServer::~OcrHttpServer()
{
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

void OcrHttpServer::setTimeouts(int headerMs, int requestMs, int writeStallMs)
{
    headerTimeoutMs_ = headerMs;
    requestTimeoutMs_ = requestMs;
    writeStallTimeoutMs_ = writeStallMs;
    if (timeoutTimer_)
        timeoutTimer_->setInterval(qBound(20, qMin(headerMs, qMin(requestMs, writeStallMs)) / 4, 500));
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
    timeoutTimer_->setInterval(qBound(20, qMin(headerTimeoutMs_, qMin(requestTimeoutMs_, writeStallTimeoutMs_)) / 4, 500));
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
    for (;;) {
        if (clients_.size() >= kMaxConnections) {
            // Leave further clients in the kernel's backlog until a connection ends.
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
        auto *c = new ClientState;
        c->id = nextClientId_++;
        c->fd = a.fd;
        c->peerAddress = a.peerAddress;
        c->acceptedAt = nowMs();
        c->readNotifier = new QSocketNotifier(a.fd, QSocketNotifier::Read);
        const int fd = a.fd;
        connect(c->readNotifier, &QSocketNotifier::activated, this, [this, fd] { onClientReady(fd); });
        clients_.insert(fd, c);
    }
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
    if (!c || c->handling)
        return;
    char buffer[kReadChunk];

    if (c->draining) {
        // After a refusal: swallow what the client still sends so that closing does not
        // reset the connection before it has read the reply.
        for (;;) {
            const Sockets::IoResult r = Sockets::receive(socketFd, buffer, sizeof buffer);
            if (r.status == Sockets::IoStatus::Ok)
                continue;
            if (r.status != Sockets::IoStatus::WouldBlock)
                closeClient(socketFd);
            return;
        }
    }

    for (;;) {
        const Sockets::IoResult r = Sockets::receive(socketFd, buffer, sizeof buffer);
        if (r.status == Sockets::IoStatus::Ok) {
            const auto state = c->parser.feed(buffer, r.bytes);
            if (state == HttpRequestParser::State::Complete || state == HttpRequestParser::State::Failed)
                break;
            continue;
        }
        if (r.status == Sockets::IoStatus::WouldBlock)
            break;
        // Peer closed or the connection broke before the request was complete.
        closeClient(socketFd);
        return;
    }

    switch (c->parser.state()) {
    case HttpRequestParser::State::Failed: {
        HttpReply reply;
        reply.status = c->parser.errorStatus();
        reply.contentType = c->parser.errorContentType();
        reply.body = c->parser.errorBody();
        c->readNotifier->setEnabled(false);
        sendResponse(socketFd, reply);
        return;
    }
    case HttpRequestParser::State::Body:
        if (c->parser.wantsContinue() && !c->continueSent) {
            c->continueSent = true;
            queueBytes(c, continueReply());
        }
        return;
    case HttpRequestParser::State::Header:
        return;
    case HttpRequestParser::State::Complete:
        handleRequest(socketFd);
        return;
    }
}

void OcrHttpServer::handleRequest(int socketFd)
{
    ClientState *c = clients_.value(socketFd);
    if (!c)
        return;
    // While the request is handled (a route may run an event loop) this connection must
    // not be read again, and its socket number must not be answered twice should the
    // connection end and the number be reused.
    c->handling = true;
    c->readNotifier->setEnabled(false);
    const quint64 id = c->id;
    HttpRequest request = c->parser.takeRequest();
    request.peerAddress = c->peerAddress;

    QPointer<OcrHttpServer> self(this);
    HttpReply reply;
    ++handlingDepth_;
    try {
        reply = routeRequest(request);
    } catch (const std::exception &e) {
        reply = {500, "application/json; charset=utf-8",
                 errorJson(QStringLiteral("server error: %1").arg(QString::fromUtf8(e.what())))};
    } catch (...) {
        reply = {500, "application/json; charset=utf-8", errorJson(QStringLiteral("server error: unknown exception"))};
    }
    if (!self)
        return;
    --handlingDepth_;
    c = clients_.value(socketFd);
    if (c && c->id == id) {
        c->handling = false;
        sendResponse(socketFd, reply);
    }
    if (deletePending_ && handlingDepth_ == 0)
        deleteLater();
}

void OcrHttpServer::sendResponse(int socketFd, const HttpReply &reply)
{
    ClientState *c = clients_.value(socketFd);
    if (!c || c->replied)
        return;
    c->replied = true;
    queueBytes(c, serializeReply(reply));
}

void OcrHttpServer::queueBytes(ClientState *client, const QByteArray &bytes)
{
    if (client->outPos > 0 && client->outPos == client->out.size()) {
        client->out.clear();
        client->outPos = 0;
    }
    client->out += bytes;
    client->lastWriteProgress = nowMs();
    flushClient(client);
}

void OcrHttpServer::flushClient(ClientState *c)
{
    while (c->outPos < c->out.size()) {
        const Sockets::IoResult r = Sockets::send(c->fd, c->out.constData() + c->outPos, c->out.size() - c->outPos);
        if (r.status == Sockets::IoStatus::Ok) {
            c->outPos += r.bytes;
            c->lastWriteProgress = nowMs();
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
    if (c->parser.state() == HttpRequestParser::State::Complete) {
        closeClient(c->fd);
        return;
    }
    // The reply went out before the request was read (a refusal): half-close and drain
    // briefly, as closing with unread input would reset the connection and could destroy
    // the reply in the client's receive buffer.
    Sockets::shutdownWrite(c->fd);
    c->draining = true;
    c->drainUntil = nowMs() + kDrainMs;
    c->readNotifier->setEnabled(true);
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
    for (ClientState *c : qAsConst(clients_)) {
        if (c->handling)
            continue;
        if (c->draining) {
            if (now > c->drainUntil)
                expired.append(c->fd);
        } else if (c->replied || c->outPos < c->out.size()) {
            if (now - c->lastWriteProgress > writeStallTimeoutMs_)
                expired.append(c->fd);
        } else if (c->parser.state() == HttpRequestParser::State::Header) {
            if (now - c->acceptedAt > headerTimeoutMs_)
                late.append(c->fd);
        } else if (c->parser.state() == HttpRequestParser::State::Body) {
            if (now - c->acceptedAt > requestTimeoutMs_)
                late.append(c->fd);
        }
    }
    for (int fd : qAsConst(expired))
        closeClient(fd);
    for (int fd : qAsConst(late)) {
        if (ClientState *c = clients_.value(fd)) {
            c->readNotifier->setEnabled(false);
            sendResponse(fd, {408, "application/json; charset=utf-8", errorJson(QStringLiteral("request timeout"))});
        }
    }
}
