#pragma once
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <string>
#include <vector>

class EngineHolder;
class QSocketNotifier;
class QTimer;
class QPixmap;
struct OcrBlock;

// The local HTTP service: one request per connection, everything on the thread that owns
// the server (the GUI thread), driven by socket notifiers. Requests are read without
// blocking, handled to completion (recognition included) and the reply is queued and
// written as the client takes it, so a slow or stalled client never holds up the others.
//
// Without an API key the service listens on 127.0.0.1 only; with a key (set before
// start()) it listens on all IPv4 interfaces.
//
// Owners stop the service by deleting it; use deleteLater() when that may happen while a
// request is being handled (from a nested event loop): the deletion then waits for the
// handling to end.
class OcrHttpServer : public QObject {
    Q_OBJECT
public:
    // Limits that keep misbehaving clients from holding the service.
    static constexpr int kMaxConnections = 256;
    static constexpr qint64 kMaxImagePixels = 80000000;
    static constexpr int kMaxPdfPages = 500;

    // engine is borrowed and may be null ("OCR engine not ready").
    OcrHttpServer(quint16 port, EngineHolder *engine, QObject *parent = nullptr);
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

    // Time a client gets to send its whole header, its whole request, and to take the next
    // bytes of its reply before it is closed (defaults 10 s, 60 s, 30 s).
    void setTimeouts(int headerMs, int requestMs, int writeStallMs);

    // Picks the route for a complete request and produces its reply. Exceptions that the
    // routes do not turn into replies escape to the caller.
    HttpReply routeRequest(const HttpRequest &request);

    // Route handlers; each returns the reply body.
    QByteArray handleRawImage(const QByteArray &body, bool coords, bool layout,
                              const std::string &layoutStrategy, bool pdf);
    QByteArray handleUploadedFile(const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                                  const std::string &layoutStrategy, bool pdf, int pdfDpi);
    // Desktop routes: the overlay run to its end on this thread (null when cancelled), and the
    // automation reply for a "/tiptrace" body.
    QPixmap captureScreenshot();
    QByteArray handleTiptrace(const QByteArray &body);

protected:
    // A deleteLater() that arrives while a request is being handled (a route may run an
    // event loop) is held back until the handling has finished.
    bool event(QEvent *event) override;

private slots:
    void onListenReady();
    void onClientReady(int socketFd);

private:
    struct ClientState;

    // Server core.
    void onClientWritable(int socketFd);
    void handleRequest(int socketFd);
    void sendResponse(int socketFd, const HttpReply &reply);
    void queueBytes(ClientState *client, const QByteArray &bytes);
    void flushClient(ClientState *client);
    void finishClient(ClientState *client);
    void closeClient(int socketFd);
    void checkTimeouts();
    void resumeAccepting();

    // Routes.
    HttpReply routeImageUpload(const HttpRequest &request, const RequestOptions &options, bool batch);
    HttpReply routeSearchablePdf(const HttpRequest &request, const RequestOptions &options);
    HttpReply routeHistory() const;
    HttpReply routeHistoryDownload() const;
    HttpReply routeDesktop(const HttpRequest &request, const RequestOptions &options, const QByteArray &path);
    HttpReply routeScreenshot(const RequestOptions &options);
    bool isLocalClient(const HttpRequest &request) const;
    bool isLoopbackOrigin(const HttpRequest &request) const;
    bool keyAccepted(const HttpRequest &request, const QHash<QString, QString> &query) const;

    // Recognition shared by the routes.
    std::vector<OcrBlock> recognizeImage(const class QImage &image);
    QByteArray recognizeImageDocument(const QByteArray &bytes, const QByteArray &name, bool forUpload,
                                      bool coords, bool layout, const std::string &layoutStrategy, bool pdf);
    QByteArray handlePdfUpload(const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                               const std::string &layoutStrategy, bool pdf, int pdfDpi);

    int listenSocket_ = -1;
    QSocketNotifier *listenNotifier_ = nullptr;
    QTimer *timeoutTimer_ = nullptr;
    EngineHolder *engine_ = nullptr;
    quint16 listenPort_ = 0;
    bool listensOnAll_ = false;
    bool acceptPaused_ = false;
    quint64 nextClientId_ = 1;
    int handlingDepth_ = 0;
    bool deletePending_ = false;
    int headerTimeoutMs_ = 10000;
    int requestTimeoutMs_ = 60000;
    int writeStallTimeoutMs_ = 30000;
    QHash<int, ClientState *> clients_;
};
