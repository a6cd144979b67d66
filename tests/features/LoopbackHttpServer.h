#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QThread>

#include <functional>
#include <future>
#include <mutex>

// A small HTTP/1.1 server on 127.0.0.1 with its own thread and event loop, so a blocking
// client on the test thread can talk to it. It records every request and answers as the
// test's handler says. With a certificate and key it speaks TLS instead.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                     // path and query as sent
    QList<QByteArray> headerNames;         // in the order received, as sent
    QMap<QByteArray, QByteArray> headers;  // lower-case name -> value
    QByteArray body;
};

struct ServerAction {
    QByteArray response;       // raw bytes written back
    int delayMs = 0;           // wait before writing
    bool neverAnswer = false;  // read the request, then keep the connection open silently
    bool keepOpen = false;     // write the response, then keep the connection open
};

ServerAction replyWith(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
                       const QList<QByteArray> &extraHeaders = {});

class LoopbackHttpServer : public QThread {
public:
    using Handler = std::function<ServerAction(const RecordedRequest &)>;

    explicit LoopbackHttpServer(Handler handler, QByteArray tlsCertificatePem = {}, QByteArray tlsKeyPem = {});
    ~LoopbackHttpServer() override;

    quint16 port() const { return port_; }
    QByteArray baseUrl() const;  // "http://127.0.0.1:<port>"
    QList<RecordedRequest> requests() const;
    // Connections accepted, also those that never completed a request (TLS refused).
    int connections() const;

protected:
    void run() override;

private:
    Handler handler_;
    QByteArray certificate_;
    QByteArray key_;
    quint16 port_ = 0;
    std::promise<quint16> started_;
    mutable std::mutex mutex_;
    QList<RecordedRequest> requests_;
    int connections_ = 0;
};
