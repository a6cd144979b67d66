#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Non-blocking TCP sockets for the HTTP service. Plain file descriptors go in and out so
// callers can watch them with QSocketNotifier; no socket header leaks out of this layer.
namespace Sockets {

enum class IoStatus {
    Ok,          // some bytes moved
    WouldBlock,  // nothing now; wait for the notifier
    Closed,      // the peer closed its side (receive only)
    Error,       // the connection is unusable
};

struct IoResult {
    IoStatus status = IoStatus::Error;
    qint64 bytes = 0;
};

enum class AcceptStatus {
    Accepted,
    NoneWaiting,     // queue drained
    Transient,       // aborted handshake or interrupted: try again at once
    OutOfResources,  // descriptor or memory limit: back off before accepting again
};

struct Accepted {
    AcceptStatus status = AcceptStatus::NoneWaiting;
    int fd = -1;
    QByteArray peerAddress;  // dotted-decimal IPv4 text, or IPv6 text
};

// Creates a non-blocking, close-on-exec IPv4 listening socket bound to the address
// ("127.0.0.1", "0.0.0.0") and port, with address reuse on and a backlog of SOMAXCONN.
// Returns -1 and sets error to a short description on failure.
int listenTcp(const QByteArray &address, quint16 port, QString *error);

// Accepts one waiting client as a non-blocking, close-on-exec socket.
Accepted acceptClient(int listenFd);

// Reads up to size bytes, retrying on EINTR.
IoResult receive(int fd, char *buffer, qint64 size);

// Writes up to size bytes without ever raising SIGPIPE, retrying on EINTR.
IoResult send(int fd, const char *data, qint64 size);

// Waits up to timeoutMs for room to send; false on time-out or a broken connection.
bool waitWritable(int fd, int timeoutMs);

// Stops sending; the peer sees the end of the reply while we may still drain its input.
void shutdownWrite(int fd);

void closeSocket(int fd);

// The port the socket is bound to, or 0 when it cannot be asked.
quint16 localPort(int fd);

}  // namespace Sockets
