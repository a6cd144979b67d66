/*
 * Wires the HTTP service together and dispatches each request. The constructor builds a shared
 * reply disk budget, the recognition worker, the reply builder, the routes and the connection
 * core. The core admits each request through the routes' refusal and body limit, then hands the
 * complete exchange to handle. handle asks the routes for an answer and sends it to the worker
 * (recognition work), to the builder, or straight back to the client. Teardown stops the worker,
 * then the builder, then the core. A deferred delete that arrives while handle runs is held back
 * until the outermost handle ends.
 */
#include "http/OcrHttpServer.h"

#include "capture/CaptureService.h"
#include "features/DocumentExtractors.h"
#include "http/Exchange.h"
#include "http/ReplyBuilder.h"
#include "http/ReplyDiskBudget.h"
#include "http/RequestWorker.h"
#include "http/ServiceRoutes.h"

#include <QDebug>
#include <QEvent>
#include <QPointer>

OcrHttpServer::OcrHttpServer(quint16 port, std::shared_ptr<EngineHolder> engine, QObject *parent,
                             CaptureService *capture)
    : QObject(parent), listenPort_(port)
{
    // When no capture service is given, the server makes one with the extract menu and owns it.
    if (!capture) {
        ownCapture_ = std::make_unique<CaptureService>();
        ownCapture_->setExtractMenu(features::extractMenuEntries());
        capture = ownCapture_.get();
    }
    // Read before engine is moved into the worker, after which it would be null.
    const bool hasEngine = engine != nullptr;
    replyDisk_ = std::make_shared<ReplyDiskBudget>();
    worker_ = std::make_unique<RequestWorker>(std::move(engine), replyDisk_);
    builder_ = std::make_unique<ReplyBuilder>();
    // The routes ask the worker whether its line is full, and the server for its port, only when
    // they need to, through these lambdas.
    routes_ = std::make_unique<ServiceRoutes>(
        hasEngine, [worker = worker_.get()] { return worker->lineFull(); }, [this] { return this->port(); }, *capture,
        replyDisk_);
    core_ = std::make_unique<ConnectionCore>(
        [routes = routes_.get()](const HttpRequest &request) {
            ConnectionCore::Admission admission;
            admission.refusal = routes->refusal(request);
            admission.bodyLimit = routes->bodyLimit(request);
            return admission;
        },
        [this](Exchange exchange) { handle(std::move(exchange)); }, replyDisk_);
}

OcrHttpServer::~OcrHttpServer()
{
    // The work under way uses the engine and the temporary files: it ends before anything
    // else goes, and its client is answered before the connections close.
    worker_->stop();
    builder_->stop();
    core_.reset();
}

bool OcrHttpServer::start()
{
    if (core_->listening())
        return true;
    // Without a key anyone who can reach the port could use the engine, so only this
    // machine may; a key opens the service to the network.
    listensOnAll_ = routes_->requiresKey();
    // A configured key makes the service listen on every interface; without one it listens on the
    // loopback only.
    if (!core_->listen(listensOnAll_ ? "0.0.0.0" : "127.0.0.1", listenPort_))
        return false;
    qDebug() << "[http] listening on port" << port();
    qDebug() << "[http] ready";
    return true;
}

quint16 OcrHttpServer::port() const
{
    // Before anything is bound, boundPort gives 0, so the configured port is reported instead.
    const quint16 bound = core_ ? core_->boundPort() : 0;
    return bound ? bound : listenPort_;
}

void OcrHttpServer::setApiKey(const QString &key)
{
    routes_->setApiKey(key);
}

void OcrHttpServer::setHistoryWriter(const features::HistoryWriter *writer)
{
    routes_->setHistoryWriter(writer);
}

void OcrHttpServer::setTimeouts(int headerMs, int bodyIdleMs, int writeStallMs)
{
    core_->setTimeouts(headerMs, bodyIdleMs, writeStallMs);
}

void OcrHttpServer::setMinimumBodyRate(qint64 bytesPerSecond, int graceMs)
{
    core_->setMinimumBodyRate(bytesPerSecond, graceMs);
}

void OcrHttpServer::setReplyMemoryLimit(qint64 bytes)
{
    core_->setReplyMemoryLimit(bytes);
}

void OcrHttpServer::setReplyDiskLimits(qint64 total, qint64 perClient)
{
    replyDisk_->setLimits(total, perClient);
}

qint64 OcrHttpServer::replyDiskHeld() const
{
    return replyDisk_->held();
}

bool OcrHttpServer::recognising() const
{
    return worker_->busy();
}

bool OcrHttpServer::abandonedWork()
{
    return RequestWorker::abandonedWork();
}

bool OcrHttpServer::event(QEvent *e)
{
    // A deleteLater that arrives while a route runs an event loop inside handle would destroy the
    // server under it. The request is recorded and honoured once handle returns.
    if (e->type() == QEvent::DeferredDelete && handlingDepth_ > 0) {
        deletePending_ = true;
        return true;
    }
    return QObject::event(e);
}

void OcrHttpServer::handle(Exchange exchange)
{
    // Tracks outright deletion, which the depth count cannot hold back.
    QPointer<OcrHttpServer> self(this);
    RouteAnswer answer;
    ++handlingDepth_;
    try {
        answer = routes_->answer(exchange.request());
    } catch (...) {
        // Runs inside the catch block, so any exception a route throws becomes a 500 reply.
        answer = serverErrorReply();
    }
    // Deleted outright while a route ran an event loop: the connections are gone already.
    if (!self)
        return;
    --handlingDepth_;
    if (answer.work)
        worker_->start(std::move(exchange), std::move(answer.work), answer.busy);
    else if (answer.build)
        builder_->start(std::move(exchange), std::move(answer.build));
    else
        exchange.answer(answer.reply);
    // Posts a fresh deferred delete now that no handle is on the stack.
    if (deletePending_ && handlingDepth_ == 0)
        deleteLater();
}
