#include "platform/InstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string lockPath()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return std::string(runtime) + "/karvo-windowed.lock";
    return "/tmp/karvo-windowed-" + std::to_string(getuid()) + ".lock";
}

std::string exeOf(pid_t pid)
{
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, size_t(n));
}

bool sameUser(pid_t pid)
{
    struct stat st {};
    const std::string dir = "/proc/" + std::to_string(pid);
    return stat(dir.c_str(), &st) == 0 && st.st_uid == getuid();
}

pid_t readPid(int fd)
{
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    long v = std::strtol(buf, nullptr, 10);
    return v > 1 ? pid_t(v) : 0;
}

} // namespace

bool endOtherWindowedInstances()
{
    const std::string path = lockPath();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }

    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const pid_t other = readPid(fd);
        const std::string self = exeOf(getpid());
        if (other > 0 && other != getpid() && sameUser(other) && !self.empty() && exeOf(other) == self)
            kill(other, SIGTERM);
        // Wait a little for the holder to go; a copy that does not end keeps its lock and
        // this launch simply runs beside it.
        bool locked = false;
        for (int i = 0; i < 30 && !locked; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        }
        if (!locked) {
            close(fd);
            return false;
        }
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, pid.data(), pid.size(), 0);
    // The descriptor stays open, and so the lock held, until the process exits.
    return true;
}
