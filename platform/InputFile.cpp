/*
 * Looks at input paths and folder entries with stat calls before anything opens them, and opens
 * regular files in a way that refuses anything else. checkAt serves both checkInputPath, relative
 * to the current folder, and readFolder, relative to the listed folder's descriptor, so entries
 * are checked without joining paths. openRegularFile opens without blocking and checks the
 * descriptor itself; readFromDescriptor then restores blocking reads and hands the descriptor to
 * QFile.
 */
#include "platform/InputFile.h"

#include "platform/FileNames.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed wording for the common errors, otherwise the system's text in the local encoding.
QString reasonFor(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("no such file");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ELOOP:
        return QStringLiteral("symbolic link loop");
    case ENAMETOOLONG:
        return QStringLiteral("file name too long");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Any error other than missing or looping, EACCES included, counts as Unreadable.
PathKind kindFor(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return PathKind::Missing;
    case ELOOP:
        return PathKind::LinkLoop;
    default:
        return PathKind::Unreadable;
    }
}

// Takes a filled-in check so that type and size survive when only the access test fails.
PathCheck failed(int error, PathCheck check = {})
{
    check.kind = kindFor(error);
    check.reason = reasonFor(error);
    return check;
}

// name is relative to the folder dirFd (AT_FDCWD: the current folder).
PathCheck checkAt(int dirFd, const char *name)
{
    if (!*name)
        return failed(ENOENT);
    struct stat st {};
    // Flags 0 follow links, so a dangling link gives ENOENT (Missing) and a loop gives ELOOP.
    if (::fstatat(dirFd, name, &st, 0) != 0)
        return failed(errno);
    PathCheck check;
    check.isFolder = S_ISDIR(st.st_mode);
    check.isRegularFile = S_ISREG(st.st_mode);
    check.size = st.st_size;
    if (check.isFolder) {
        // AT_EACCESS tests with the effective IDs; a folder needs both read and search to be
        // listed and entered.
        if (::faccessat(dirFd, name, R_OK | X_OK, AT_EACCESS) != 0)
            return failed(errno, check);
        check.kind = PathKind::Folder;
        return check;
    }
    if (!check.isRegularFile) {
        check.kind = PathKind::NotRegular;
        check.reason = QStringLiteral("not a regular file");
        return check;
    }
    if (::faccessat(dirFd, name, R_OK, AT_EACCESS) != 0)
        return failed(errno, check);
    check.kind = PathKind::RegularFile;
    return check;
}

}  // namespace

PathCheck checkInputPath(const QString &path)
{
    return checkAt(AT_FDCWD, encodeFileName(path).constData());
}

bool openRegularFile(QFile &file, const QString &path, QString *reason)
{
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // O_NONBLOCK: should a FIFO have taken the file's place, open() returns at once and the
    // fstat below refuses it.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(reasonFor(errno));
    struct stat st {};
    // Tested on the descriptor, not the name, so something swapped in after open() cannot pass.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // readFromDescriptor closes fd itself on failure.
    if (!readFromDescriptor(file, fd, path))
        return fail(file.errorString());
    return true;
}

bool readFromDescriptor(QFile &file, int fd, const QString &path)
{
    // If F_GETFL fails, the flags are left as they are.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
    // AutoCloseHandle: from here on, QFile closes fd when it closes.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

std::vector<FolderEntry> readFolder(const QString &folder, QString *reason)
{
    std::vector<FolderEntry> entries;
    DIR *dir = ::opendir(encodeFileName(folder).constData());
    if (!dir) {
        if (reason)
            *reason = reasonFor(errno);
        return entries;
    }
    const int dirFd = ::dirfd(dir);
    // A read error ends the loop just as the folder's end does, with no reason set.
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        FolderEntry entry;
        entry.name = decodeFileName(QByteArray(e->d_name));
        struct stat own {};
        // Tested separately because checkAt follows links.
        entry.isLink = ::fstatat(dirFd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        entry.check = checkAt(dirFd, e->d_name);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

FileVersion fileVersion(const QFileDevice &file)
{
    FileVersion v;
    struct stat st {};
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return v;
    v.device = quint64(st.st_dev);
    v.inode = quint64(st.st_ino);
    v.size = qint64(st.st_size);
    // Seconds and nanoseconds combined: 2 s and 5 ns give 2000000005.
    v.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    v.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return v;
}
