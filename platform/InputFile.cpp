#include "platform/InputFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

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

PathCheck failed(int error)
{
    return {kindFor(error), reasonFor(error)};
}

} // namespace

PathCheck checkInputPath(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return failed(ENOENT);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return failed(errno);
    if (S_ISDIR(st.st_mode)) {
        if (::faccessat(AT_FDCWD, name.constData(), R_OK | X_OK, AT_EACCESS) != 0)
            return failed(errno);
        return {PathKind::Folder, {}};
    }
    if (!S_ISREG(st.st_mode))
        return {PathKind::NotRegular, QStringLiteral("not a regular file")};
    if (::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) != 0)
        return failed(errno);
    return {PathKind::RegularFile, {}};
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(reasonFor(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}
