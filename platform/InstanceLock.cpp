#include "platform/InstanceLock.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

const char kShowRequest[] = "show\n";
const char kShowAnswer[] = "ok\n";

void diagnostic(const std::string &line)
{
    std::fputs(("[window] " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// A folder only this user can enter: ours, a real directory (no link), no rights for others.
bool isPrivateDir(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

const char kSocketName[] = "/karvo-windowed.sock";

std::string privateDir()
{
    // A socket path has to fit the address structure (108 bytes on Linux).
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::strlen(runtime) + sizeof kSocketName <= sizeof(sockaddr_un::sun_path) &&
        isPrivateDir(runtime))
        return runtime;
    const std::string fallback = "/tmp/karvo-" + std::to_string(getuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateDir(fallback) ? fallback : std::string();
}

std::string exeOf(pid_t pid)
{
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, size_t(n));
}

bool socketAddress(const std::string &path, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads what is there within the wait, up to the buffer's size.
std::string readSome(int fd, int waitMs)
{
    char buf[16];
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (text.size() < sizeof buf) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = read(fd, buf, sizeof buf - text.size());
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
        if (text.back() == '\n')
            break;
    }
    return text;
}

enum class Asked { Shown, NoAnswer, NotOurs };

// Asks the copy listening at path to show its window.
Asked askToShow(const std::string &path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return Asked::NotOurs;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return Asked::NoAnswer;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid())
        return Asked::NotOurs;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Asked::NoAnswer;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return Asked::NoAnswer;
    }
    // The process that listens must be this program, run by this user.
    ucred peer{};
    socklen_t length = sizeof peer;
    const std::string self = exeOf(getpid());
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid() || self.empty() ||
        exeOf(peer.pid) != self) {
        close(fd);
        return Asked::NotOurs;
    }
    const bool sent = send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL) == ssize_t(sizeof kShowRequest - 1);
    // A copy busy with a long job answers late; the request waits in the socket meanwhile.
    const std::string answer = sent ? readSome(fd, 10000) : std::string();
    close(fd);
    if (!sent)
        return Asked::NoAnswer;
    if (answer != kShowAnswer)
        diagnostic("the running copy has not answered yet; it will show its window when it can");
    return Asked::Shown;
}

}  // namespace

struct InstanceLock::Impl {
    int lockFd = -1;
    int listenFd = -1;
    std::string socketPath;
    QSocketNotifier *notifier = nullptr;
};

InstanceLock::InstanceLock(QObject *parent) : QObject(parent), d(new Impl) {}

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Claim InstanceLock::claim()
{
    const std::string dir = privateDir();
    if (dir.empty()) {
        diagnostic("no private runtime folder; running without the single-window rule");
        return Claim::Beside;
    }
    const std::string lockPath = dir + "/karvo-windowed.lock";
    d->socketPath = dir + kSocketName;
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Claim::Beside;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        return Claim::Beside;
    }
    const auto takeLock = [&] {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return false;
        d->lockFd = fd;
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd, 0) == 0)
            (void)!pwrite(fd, pid.data(), pid.size(), 0);
        if (!listen())
            diagnostic("cannot listen for later launches: " + std::string(std::strerror(errno)));
        return true;
    };
    if (takeLock())
        return Claim::First;

    // A holder that has just started may not listen yet, and one that has just ended frees
    // the lock: try both for a little while.
    for (int attempt = 0; attempt < 30; ++attempt) {
        switch (askToShow(d->socketPath)) {
        case Asked::Shown:
            close(fd);
            return Claim::HandedOver;
        case Asked::NotOurs:
            close(fd);
            diagnostic("another program holds the window lock; running beside it");
            return Claim::Beside;
        case Asked::NoAnswer:
            break;
        }
        if (takeLock())
            return Claim::First;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(fd);
    diagnostic("the running copy does not answer; running beside it");
    return Claim::Beside;
}

bool InstanceLock::listen()
{
    sockaddr_un address;
    if (!socketAddress(d->socketPath, address)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Holding the lock, this process is the only one that may listen there: whatever is
    // left at the path is a crashed copy's.
    unlink(d->socketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        chmod(d->socketPath.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        close(fd);
        unlink(d->socketPath.c_str());
        errno = error;
        return false;
    }
    d->listenFd = fd;
    d->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { answerRequests(); });
    return true;
}

void InstanceLock::answerRequests()
{
    for (;;) {
        const int client = accept4(d->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ucred peer{};
        socklen_t length = sizeof peer;
        // The folder already keeps others out; a request is still only taken from this user.
        // A launch writes its request right after connecting, so the wait is short.
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid() &&
            readSome(client, 1000) == kShowRequest) {
            emit showRequested();
            (void)!send(client, kShowAnswer, sizeof kShowAnswer - 1, MSG_NOSIGNAL);
        }
        close(client);
    }
}

void InstanceLock::release()
{
    delete d->notifier;
    d->notifier = nullptr;
    if (d->listenFd >= 0) {
        close(d->listenFd);
        d->listenFd = -1;
        unlink(d->socketPath.c_str());
    }
    if (d->lockFd >= 0) {
        close(d->lockFd);
        d->lockFd = -1;
    }
}
