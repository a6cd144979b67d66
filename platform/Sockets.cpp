#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Sockets {

int listenTcp(const QByteArray &address, quint16 port, QString *error)
{
    auto fail = [error](const char *what, int fd) {
        if (error)
            *error = QString::fromLatin1("%1 failed: %2")
                         .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("socket()", -1);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.constData(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return fail("address", fd);
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail("bind()", fd);
    if (::listen(fd, SOMAXCONN) != 0)
        return fail("listen()", fd);
    return fd;
}

Accepted acceptClient(int listenFd)
{
    Accepted result;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
            result.status = AcceptStatus::NoneWaiting;
            break;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            result.status = AcceptStatus::OutOfResources;
            break;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            result.status = AcceptStatus::Transient;
            break;
        default:
            // Unknown failures are treated like resource exhaustion: backing off cannot hurt,
            // spinning on a persistent error would eat a core.
            result.status = AcceptStatus::OutOfResources;
            break;
        }
        return result;
    }
    result.status = AcceptStatus::Accepted;
    result.fd = fd;
    char text[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    result.peerAddress = QByteArray(text);
    return result;
}

IoResult receive(int fd, char *buffer, qint64 size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(size), 0);
        if (n > 0)
            return {IoStatus::Ok, n};
        if (n == 0)
            return {IoStatus::Closed, 0};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {IoStatus::WouldBlock, 0};
        return {IoStatus::Error, 0};
    }
}

IoResult send(int fd, const char *data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n >= 0)
            return {IoStatus::Ok, n};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {IoStatus::WouldBlock, 0};
        return {IoStatus::Error, 0};
    }
}

bool waitWritable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

void shutdownWrite(int fd)
{
    ::shutdown(fd, SHUT_WR);
}

void closeSocket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

quint16 localPort(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&addr)->sin6_port);
    return 0;
}

}  // namespace Sockets
