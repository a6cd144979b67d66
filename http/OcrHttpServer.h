#pragma once
#include "http/ConnectionCore.h"
#include "http/RequestWorker.h"

#include <QObject>
#include <QString>

#include <memory>

class CaptureService;
class EngineHolder;
class Exchange;
class ReplyBuilder;
class ReplyDiskBudget;
class ServiceRoutes;
namespace features {
class HistoryWriter;
}

// The local HTTP service: a connection core (ConnectionCore) that reads requests and writes
// replies, the table of routes (ServiceRoutes) that answers them, the request worker that
// recognises each request on a worker thread of its own, the requests taking the engine in
// turns, a page a turn, in the order they came (RequestWorker), and the builder that makes the
// replies that read files (the history's) on threads of its own (ReplyBuilder). All of it is
// driven by socket notifiers on the thread that owns the server (the GUI thread), which makes
// no reply that takes a while: while a recognition runs or a large history is read the
// service keeps answering (a second recognition waits for its turn, a full line of them is
// refused with 503), and the window that hosts the service stays responsive. Replies waiting in files
// for their clients are bounded by a disk budget (ReplyDiskBudget).
//
// Without an API key the service listens on 127.0.0.1 only; with a key (set before
// start()) it listens on all IPv4 interfaces.
//
// Owners stop the service by deleting it: a recognition under way is cancelled (a page being
// drawn stops) and waited for, a few seconds at most; a worker that does not end by then is
// left to end with the process, and its temporary files are removed. Use
// deleteLater() when the deletion may happen while a request is being handled on this
// thread (the screenshot route runs a nested event loop): the deletion then waits for the
// handling to end.
class OcrHttpServer : public QObject {
    Q_OBJECT
public:
    // Limits of the connection core that its clients meet. The pages one request may have
    // recognised are bounded by RecognitionWork::kMaxPages, a picture's pixels by
    // kMaxImagePixels (documents/ImageInput.h).
    static constexpr int kMaxConnections = ConnectionCore::kMaxConnections;
    static constexpr qint64 kMaxHeldBodyBytes = ConnectionCore::kMaxHeldBodyBytes;
    // Recognising requests at work or waiting for the engine at once; past it, 503.
    static constexpr int kMaxRequestsInLine = RequestWorker::kMaxInLine;

    // engine may be null ("OCR engine not ready"). The server shares it with its owner, and a
    // recognition under way holds it too: whoever lets go last releases it. capture is the
    // screen of the process's other front ends (it must outlive the server); without one the
    // server has its own.
    OcrHttpServer(quint16 port, std::shared_ptr<EngineHolder> engine, QObject *parent = nullptr,
                  CaptureService *capture = nullptr);
    ~OcrHttpServer() override;

    bool start();
    // The bound port (the system's choice when started with 0), else the constructor's.
    quint16 port() const;
    // True once start() bound to all interfaces (an API key was set).
    bool listensOnAllInterfaces() const { return listensOnAll_; }

    // Required from requests other than GET and OPTIONS (and from the history routes) when
    // not empty. Set it before start(): it also decides which interfaces are served. A
    // running service takes a new key from its next request on.
    void setApiKey(const QString &key);

    // The window's history writer, when the window runs the service: "/history" and
    // "/history-download" then wait for the changes it has queued and answer with them. Set
    // it before start(); it must outlive the server.
    void setHistoryWriter(const features::HistoryWriter *writer);

    // See ConnectionCore: the header, body and write time-outs, the minimum body rate, and
    // the memory replies may hold at once (set that one before start()).
    void setTimeouts(int headerMs, int bodyIdleMs, int writeStallMs);
    void setMinimumBodyRate(qint64 bytesPerSecond, int graceMs);
    void setReplyMemoryLimit(qint64 bytes);
    // The disk replies waiting in files may hold: all of them, and one client address's (and
    // one reply). Defaults: ReplyDiskBudget::kMaxBytes and kMaxBytesPerClient.
    void setReplyDiskLimits(qint64 total, qint64 perClient);
    qint64 replyDiskHeld() const;

    // A request's recognition is under way on a worker, or waits for the engine. (Whether the
    // engine is free is the engine's to say, EngineHolder::inUse(): the owner that lends it
    // may use it too.)
    bool recognising() const;
    // A stopped server left a recognition running that did not end in time (it may still be
    // using the engine, so the process must end without destroying it).
    static bool abandonedWork();

protected:
    // A deleteLater() that arrives while a request is being handled (a route may run an
    // event loop) is held back until the handling has finished.
    bool event(QEvent *event) override;

private:
    void handle(Exchange exchange);

    quint16 listenPort_;
    bool listensOnAll_ = false;
    int handlingDepth_ = 0;
    bool deletePending_ = false;
    // The routes' screen when the owner lends none; it outlives them.
    std::unique_ptr<CaptureService> ownCapture_;
    std::shared_ptr<ReplyDiskBudget> replyDisk_;
    std::unique_ptr<RequestWorker> worker_;
    std::unique_ptr<ReplyBuilder> builder_;
    std::unique_ptr<ServiceRoutes> routes_;
    std::unique_ptr<ConnectionCore> core_;
};
