#pragma once
#include "http/ByteBudget.h"
#include "http/HttpRequest.h"
#include "http/HistoryViews.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class EngineHolder;
class JobControl;
class QSocketNotifier;
class QTimer;
class QPixmap;
class RecognitionWork;

// The local HTTP service: one request per connection, driven by socket notifiers on the
// thread that owns the server (the GUI thread). Requests are read without blocking and the
// reply is queued and written as the client takes it, so a slow or stalled client never
// holds up the others. Recognition runs on a worker thread, one request at a time: while it
// runs the service keeps answering (a second recognition is refused with 503 at once), and
// the window that hosts the service stays responsive.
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
    // Limits that keep misbehaving clients from holding the service. kMaxPdfPages bounds the
    // pages one request may have recognised, all its parts together (an image is a page);
    // a picture's pixels are bounded by kMaxImagePixels (documents/ImageInput.h).
    // kMaxHeldBodyBytes bounds the request bodies held at once, all connections together, and
    // kMaxHeldReplyBytes the replies made in memory: one that does not fit waits in a
    // temporary file instead. A reply sent from a file (a searchable PDF, the history) is
    // read a piece at a time as its client takes it.
    // When all kMaxConnections are taken, a new client takes the place of the connection
    // that has been idle longest (nothing received or sent), whatever it was doing; only a
    // request being handled keeps its place.
    static constexpr int kMaxConnections = 256;
    static constexpr qint64 kMaxHeldBodyBytes = qint64(256) * 1024 * 1024;
    static constexpr qint64 kMaxHeldReplyBytes = qint64(32) * 1024 * 1024;
    static constexpr qint64 kMaxTiptraceBodyBytes = qint64(1024) * 1024;
    static constexpr int kMaxPdfPages = 500;
    // A body must keep coming: after kBodyRateGraceMs it must have averaged at least this many
    // bytes a second since the header ended (a one-byte-a-second upload would hold its place
    // and its share of the body budget for days).
    static constexpr qint64 kMinBodyBytesPerSecond = 16 * 1024;
    static constexpr int kBodyRateGraceMs = 10000;

    // engine may be null ("OCR engine not ready"). The server shares it with its owner, and a
    // recognition under way holds it too: whoever lets go last releases it.
    OcrHttpServer(quint16 port, std::shared_ptr<EngineHolder> engine, QObject *parent = nullptr);
    ~OcrHttpServer() override;

    bool start();
    // The bound port (the system's choice when started with 0), else the constructor's.
    quint16 port() const;
    // True once start() bound to all interfaces (an API key was set).
    bool listensOnAllInterfaces() const { return listensOnAll_; }

    // Required from requests other than GET and OPTIONS (and from the history routes) when
    // not empty. Set it before start(): it also decides which interfaces are served.
    QString apiKey;
    void setApiKey(const QString &key) { apiKey = key; }

    // Time a client gets to send its whole header, to send the next bytes of its body (the
    // body time-out: the minimum rate above applies besides), and to take the next bytes of
    // its reply before it is closed (defaults 10 s, 10 s, 30 s).
    void setTimeouts(int headerMs, int bodyIdleMs, int writeStallMs);
    // The minimum body rate and the time before it applies (defaults above).
    void setMinimumBodyRate(qint64 bytesPerSecond, int graceMs);
    // The memory replies may hold at once (default kMaxHeldReplyBytes); set before start().
    void setReplyMemoryLimit(qint64 bytes) { replyBudget_ = ByteBudget(bytes); }

    // A request's recognition is under way on the worker. (Whether the engine is free is the
    // engine's to say, EngineHolder::claimed(): the owner that lends it may hold it too.)
    bool recognising() const { return job_ != nullptr; }
    // A stopped server left a recognition running that did not end in time (it may still be
    // using the engine, so the process must end without destroying it).
    static bool abandonedWork() { return abandonedWork_; }

    // Picks the route for a complete request and produces its reply, recognition included,
    // on the calling thread. Exceptions that the routes do not turn into replies escape to
    // the caller.
    HttpReply routeRequest(const HttpRequest &request);

    // The screenshot route's overlay run to its end on this thread (null when cancelled).
    QPixmap captureScreenshot();

protected:
    // A deleteLater() that arrives while a request is being handled (a route may run an
    // event loop) is held back until the handling has finished.
    bool event(QEvent *event) override;

private slots:
    void onListenReady();
    void onClientReady(int socketFd);
    // The worker's news that its work has ended.
    void onJobFinished();

private:
    struct ClientState;
    struct Job;
    using Work = std::function<HttpReply(RecognitionWork &)>;
    // What routing decided: a reply now, or recognition whose result is the reply.
    struct RoutePlan {
        HttpReply reply;
        Work work;
    };

    // Server core.
    void onClientWritable(int socketFd);
    bool admitAfterHeader(ClientState *client);
    void refuseBeforeBody(ClientState *client, const HttpReply &refusal);
    void drainClient(ClientState *client);
    void watchJobClient(ClientState *client);
    // The connection that has been idle longest among those that may give way; null when
    // every one is being handled.
    ClientState *longestIdle() const;
    void handleRequest(int socketFd);
    void startJob(ClientState *client, HttpRequest request, Work work);
    void stopJob();
    void replyToJob();
    void flushBeforeClosing();
    void sendResponse(int socketFd, const HttpReply &reply);
    void queueBytes(ClientState *client, const QByteArray &bytes);
    // Makes sure unsent reply bytes are in the client's buffer (the next piece of a reply's
    // file when the buffer is spent); false when the reply is all sent.
    bool nextReplyBytes(ClientState *client);
    void flushClient(ClientState *client);
    void finishClient(ClientState *client);
    void closeClient(int socketFd);
    void checkTimeouts();
    int timeoutCheckInterval() const;
    void resumeAccepting();

    // Routes.
    RoutePlan planRoute(const HttpRequest &request);
    // The refusal a request gets from its header alone (key, history gate, a recognition
    // while another runs), if any.
    std::optional<HttpReply> refusalBeforeBody(const HttpRequest &request) const;
    // The largest body the request's route takes; 0 for routes that take none.
    qint64 bodyLimit(const HttpRequest &request) const;
    static HttpReply runWork(const Work &work, RecognitionWork &recognition);
    // "/screenshot" and "/tiptrace": what needs the desktop is done on this thread (the
    // overlay, the screen grab; the click and the clipboard copy after the work), the
    // recognition on the worker.
    RoutePlan planDesktop(const HttpRequest &request, const RequestOptions &options, const QByteArray &path);
    RoutePlan planScreenshot(const RequestOptions &options);
    RoutePlan planTiptrace(const HttpRequest &request);
    bool isLocalClient(const HttpRequest &request) const;
    bool isLoopbackOrigin(const HttpRequest &request) const;
    bool keyAccepted(const HttpRequest &request, const QHash<QString, QString> &query) const;
    bool engineInUse() const;

    int listenSocket_ = -1;
    QSocketNotifier *listenNotifier_ = nullptr;
    QTimer *timeoutTimer_ = nullptr;
    std::shared_ptr<EngineHolder> engine_;
    quint16 listenPort_ = 0;
    bool listensOnAll_ = false;
    bool acceptPaused_ = false;
    quint64 nextClientId_ = 1;
    int handlingDepth_ = 0;
    bool deletePending_ = false;
    int headerTimeoutMs_ = 10000;
    int bodyIdleTimeoutMs_ = 10000;
    int writeStallTimeoutMs_ = 30000;
    qint64 minBodyBytesPerSecond_ = kMinBodyBytesPerSecond;
    int bodyRateGraceMs_ = kBodyRateGraceMs;
    QHash<int, ClientState *> clients_;
    ByteBudget bodyBudget_{kMaxHeldBodyBytes};
    ByteBudget replyBudget_{kMaxHeldReplyBytes};
    HistoryViews historyViews_;
    std::unique_ptr<Job> job_;
    static bool abandonedWork_;
};
