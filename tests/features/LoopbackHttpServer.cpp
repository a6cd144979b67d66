/*
 * Runs a throwaway HTTP server for tests on its own thread. The constructor starts the thread and
 * blocks until run() has bound a free loopback port and published it through the promise. run()
 * owns the listening server and its event loop. Each accepted socket gets its own buffer, from
 * which takeRequest cuts a complete request; the request is recorded under the mutex and passed to
 * the handler, whose ServerAction decides whether, when and how a reply is written. requests() and
 * connections() read the shared records from the test thread under the same mutex, and the
 * destructor stops the loop and joins the thread.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Queues plain sockets when no certificate was given; otherwise it wraps each descriptor in a
// server-side TLS socket before queuing it, so the newConnection handler in run() treats both
// kinds as QTcpSocket.
class TlsCapableServer : public QTcpServer {
public:
    TlsCapableServer(const QByteArray &certificate, const QByteArray &key) : certificate_(certificate), key_(key) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // An empty certificate selects plain HTTP, and the base class creates and queues an
        // ordinary socket.
        if (certificate_.isEmpty()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(QSslCertificate(certificate_, QSsl::Pem));
        // The key is always parsed as an RSA key in PEM form.
        socket->setPrivateKey(QSslKey(key_, QSsl::Rsa, QSsl::Pem));
        // The client is expected to give up during the handshake.
        QObject::connect(socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), socket,
                         [socket] { socket->ignoreSslErrors(); });
        socket->startServerEncryption();
        // The socket is queued before its handshake finishes, so run() counts the connection even
        // when the client breaks off the handshake.
        addPendingConnection(socket);
    }

private:
    QByteArray certificate_;
    QByteArray key_;
};

// Parses one complete request from the front of buffer; false while more bytes are needed.
bool takeRequest(QByteArray &buffer, RecordedRequest &out)
{
    // Nothing is parsed until the CRLF blank line that ends the header has arrived.
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting on LF alone and then trimming each line also removes the trailing CR.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qint64 contentLength = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        // A line with no colon, or one that starts with a colon, carries no header and is skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headerNames << name;
        request.headers.insert(name.toLower(), value);
        // If Content-Length repeats, the last one read sets the length, and the map likewise keeps
        // the last value.
        if (name.toLower() == "content-length")
            contentLength = value.toLongLong();
    }
    // Example: a header ending at offset 40 with Content-Length 5 needs 40 + 4 + 5 = 49 buffered
    // bytes before the request is taken.
    const qint64 total = headerEnd + 4 + contentLength;
    if (buffer.size() < total)
        return false;
    request.body = buffer.mid(headerEnd + 4, int(contentLength));
    // Only the consumed bytes are removed, so anything after this request stays in the buffer.
    buffer.remove(0, int(total));
    out = request;
    return true;
}

}  // namespace

// Builds a full response with a fixed reason phrase, a Content-Length taken from the body, the
// extra lines as given and Connection: close. The caller may still set delay or the open and
// silent flags on the returned action.
ServerAction replyWith(int status, const QByteArray &body, const QByteArray &contentType,
                       const QList<QByteArray> &extraHeaders)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    response += "Content-Type: " + contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const QByteArray &header : extraHeaders)
        response += header + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    ServerAction action;
    action.response = response;
    return action;
}

// Blocks until run() has either bound a port or failed to; on failure the port is 0.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, QByteArray tlsCertificatePem, QByteArray tlsKeyPem)
    : handler_(std::move(handler)), certificate_(std::move(tlsCertificatePem)), key_(std::move(tlsKeyPem))
{
    std::future<quint16> started = started_.get_future();
    start();
    port_ = started.get();
}

// quit() ends exec() in run(), and wait() joins the thread, so the server and its sockets are
// destroyed on their own thread as run() returns.
LoopbackHttpServer::~LoopbackHttpServer()
{
    quit();
    wait();
}

QByteArray LoopbackHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(port_);
}

QList<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int LoopbackHttpServer::connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

void LoopbackHttpServer::run()
{
    TlsCapableServer server(certificate_, key_);
    // Port 0 lets the system pick a free port.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        // The constructor is blocked on this future, so it must be set on failure too.
        started_.set_value(0);
        return;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
            }
            // Shared by copies of the read handler so that bytes from several reads collect per
            // connection.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                RecordedRequest request;
                if (!takeRequest(*buffer, request))
                    return;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_ << request;
                }
                // The handler runs on the server thread with the mutex released, so it may itself
                // call requests() or connections().
                const ServerAction action = handler_(request);
                if (action.neverAnswer)
                    return;
                // The socket is the timer's context, so a pending reply is dropped if the socket
                // is deleted after a disconnect.
                QTimer::singleShot(action.delayMs, socket, [socket, action] {
                    socket->write(action.response);
                    if (!action.keepOpen)
                        socket->disconnectFromHost();
                });
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Set only after listen succeeded and the connection handler is wired.
    started_.set_value(server.serverPort());
    exec();
}
