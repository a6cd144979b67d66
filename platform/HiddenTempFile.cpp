#include "platform/HiddenTempFile.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 100;
constexpr int kHexDigits = 8;

QByteArray hiddenPath(const QString &folder, const QString &name)
{
    const QString hidden = QStringLiteral(".%1.%2.tmp")
                               .arg(name)
                               .arg(QRandomGenerator::global()->generate(), kHexDigits, 16, QLatin1Char('0'));
    return encodeFileName(QDir(folder).filePath(hidden));
}

QByteArray folderName(const QString &folder)
{
    return encodeFileName(folder.isEmpty() ? QStringLiteral(".") : folder);
}

// An unnamed file is named through its descriptor's entry in /proc; without /proc it could
// never be named, so it is not made.
bool canNameUnnamedFiles()
{
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

int linkDescriptor(int fd, const QByteArray &target)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isLowerHex(const QByteArray &digits)
{
    for (const char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}  // namespace

HiddenTempFile::HiddenTempFile(HiddenTempFile &&other) noexcept
{
    *this = std::move(other);
}

HiddenTempFile &HiddenTempFile::operator=(HiddenTempFile &&other) noexcept
{
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        finalMode_ = other.finalMode_;
        error_ = other.error_;
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

HiddenTempFile HiddenTempFile::create(const QString &folder, const QString &name, int mode)
{
    removeLeftoverTempFiles(folder, name);
    if (canNameUnnamedFiles()) {
        const int fd = ::open(folderName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        // Without support in the kernel or the file system: EOPNOTSUPP, or EISDIR from kernels
        // that take the flag for O_DIRECTORY alone.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            HiddenTempFile failed;
            failed.error_ = errno;
            return failed;
        }
        if (fd >= 0) {
            HiddenTempFile temp;
            temp.fd_ = fd;
            temp.folder_ = folderName(folder);
            temp.name_ = name;
            struct stat st {};
            temp.finalMode_ = ::fstat(fd, &st) == 0 ? int(st.st_mode & 07777) : (mode & 0600);
            return temp;
        }
    }
    return createNamed(folder, name, mode);
}

HiddenTempFile HiddenTempFile::createNamed(const QString &folder, const QString &name, int mode)
{
    HiddenTempFile temp;
    temp.error_ = EEXIST;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QByteArray path = hiddenPath(folder, name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            temp.error_ = errno;
            if (errno == EEXIST)
                continue;
            return temp;
        }
        struct stat created {};
        if (::fstat(fd, &created) != 0 || ::fchmod(fd, 0600) != 0) {
            temp.error_ = errno;
            ::close(fd);
            ::unlink(path.constData());
            return temp;
        }
        // The lock tells a later sweep that this file is in use. Taken after the file was made,
        // so a sweep may have removed it in between: then it is gone and another is made. Where
        // the file system has no locks, a sweep cannot take one either and removes nothing.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat named {};
        if (::lstat(path.constData(), &named) != 0 || !sameFile(named, created)) {
            ::close(fd);
            continue;
        }
        temp.fd_ = fd;
        temp.path_ = path;
        temp.folder_ = folderName(folder);
        temp.name_ = name;
        temp.finalMode_ = int(created.st_mode & 07777);
        temp.error_ = 0;
        return temp;
    }
    return temp;
}

int HiddenTempFile::linkAs(const QByteArray &target)
{
    if (fd_ < 0)
        return EBADF;
    if (::fchmod(fd_, mode_t(finalMode_)) != 0)
        return errno;
    if (path_.isEmpty())
        return linkDescriptor(fd_, target);
    if (::link(path_.constData(), target.constData()) != 0)
        return errno;
    ::unlink(path_.constData());
    path_.clear();
    return 0;
}

int HiddenTempFile::renameOver(const QByteArray &target)
{
    if (fd_ < 0)
        return EBADF;
    if (::fchmod(fd_, mode_t(finalMode_)) != 0)
        return errno;
    if (!path_.isEmpty()) {
        if (::rename(path_.constData(), target.constData()) != 0)
            return errno;
        path_.clear();
        return 0;
    }
    // An unnamed file cannot be renamed over another: it takes a hidden name for the moment
    // of the rename.
    const QString folder = decodeFileName(folder_);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QByteArray hidden = hiddenPath(folder, name_);
        const int error = linkDescriptor(fd_, hidden);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        if (::rename(hidden.constData(), target.constData()) != 0) {
            const int renameError = errno;
            ::unlink(hidden.constData());
            return renameError;
        }
        return 0;
    }
    return EEXIST;
}

void HiddenTempFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!path_.isEmpty())
        ::unlink(path_.constData());
    path_.clear();
}

int removeLeftoverTempFiles(const QString &folder, const QString &name)
{
    DIR *dir = ::opendir(folderName(folder).constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    const QByteArray prefix = encodeFileName(QStringLiteral(".%1.").arg(name));
    const QByteArray suffix = QByteArrayLiteral(".tmp");
    int removed = 0;
    while (const struct dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName.size() != prefix.size() + kHexDigits + suffix.size() || !entryName.startsWith(prefix) ||
            !entryName.endsWith(suffix) || !isLowerHex(entryName.mid(prefix.size(), kHexDigits)))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat named {};
        // Locked: a live writer's. Once the lock is ours, the file still under that name is
        // the one looked at, and no writer can take it any more.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(named, opened) && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}
