/*
 * Builds and tears down one client connection. Destruction releases both notifiers before closing
 * the socket, and sending() tells whether reply bytes remain.
 */
#include "http/Connection.h"

#include "platform/Sockets.h"

#include <QIODevice>
#include <QSocketNotifier>

void Connection::NotifierRelease::operator()(QSocketNotifier *notifier) const
{
    notifier->setEnabled(false);
    notifier->disconnect();
    notifier->deleteLater();
}

Connection::Connection(quint64 id, int fd, QByteArray peerAddress, qint64 now)
    : id(id), fd(fd), peerAddress(std::move(peerAddress)), acceptedAt(now), lastActivity(now)
{}

Connection::~Connection()
{
    // Released first so that no notifier still watches the descriptor once it is closed.
    readNotifier.reset();
    writeNotifier.reset();
    Sockets::closeSocket(fd);
}

bool Connection::sending() const
{
    // A file whose outFileLeft is zero counts as done even if it holds more.
    return outPos < out.size() || (outFile && outFileLeft > 0);
}
