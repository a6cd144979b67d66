/*
 * Writes a byte buffer under a name that no existing file holds. The bytes first go into a
 * randomly named hidden temporary file in the target folder and are synced to disk. That file is
 * then hard-linked to the first free candidate name, and link() refuses a name that is taken.
 * Where the file system refuses hard links, writeInPlace creates each candidate exclusively and
 * writes into it directly. On failure the written file is unlinked and the error text is set.
 */
#include "platform/FreshFile.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Highest number tried; with n = 0 standing for the bare name, that makes 10000 candidates.
constexpr int kMaxNumber = 9999;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    // Loops because write() may store fewer bytes than asked. A call interrupted by a signal
    // (EINTR) is retried, while any other error or a zero-byte write returns false.
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QString candidate(const QString &folder, const QString &stem, const QString &suffix, int n)
{
    // Example: stem "scan", suffix ".pdf" gives "scan.pdf" for n = 0 and "scan_2.pdf" for n = 2.
    const QString name = n == 0 ? stem + suffix : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix);
    return QDir(folder).filePath(name);
}

// Where hard links are not available (some network and FAT file systems): claim the name
// with O_EXCL and write into it directly.
QString writeInPlace(const QString &folder, const QString &stem, const QString &suffix, const QByteArray &bytes,
                     QString *error)
{
    for (int n = 0; n <= kMaxNumber; ++n) {
        const QString path = candidate(folder, stem, suffix, n);
        const QByteArray name = encodeFileName(path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            // With O_EXCL the create itself claims the name: EEXIST moves on to the next number,
            // and any other error ends the search.
            if (errno == EEXIST)
                continue;
            *error = errnoText(errno);
            return {};
        }
        const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
        // errno is saved before close(), which may change it.
        const int saved = errno;
        ::close(fd);
        if (ok)
            return path;
        ::unlink(name.constData());
        *error = errnoText(saved);
        return {};
    }
    *error = QStringLiteral("no free file name");
    return {};
}

} // namespace

QString writeFreshFile(const QString &folder, const QString &stem, const QString &suffix, const QByteArray &bytes,
                       QString *error)
{
    QString ignored;
    // why aliases the caller's error, or a local string when error is null, so the code below can
    // always set it.
    QString &why = error ? *error : ignored;

    // The bytes go into a hidden temporary file first; a link then gives it its name, and
    // link() never replaces an existing file, unlike rename().
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const QString name = QStringLiteral(".%1%2.%3.tmp")
                                 .arg(stem, suffix)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        temp = encodeFileName(QDir(folder).filePath(name));
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            why = errnoText(errno);
            return {};
        }
    }
    if (fd < 0) {
        why = QStringLiteral("no free temporary name");
        return {};
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        why = errnoText(writeError);
        return {};
    }

    for (int n = 0; n <= kMaxNumber; ++n) {
        const QString path = candidate(folder, stem, suffix, n);
        if (::link(temp.constData(), encodeFileName(path).constData()) == 0) {
            ::unlink(temp.constData());
            return path;
        }
        if (errno == EEXIST)
            continue;
        const int linkError = errno;
        ::unlink(temp.constData());
        // These errors mean hard links are refused here, so the bytes are written again by
        // exclusive create.
        if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS || linkError == EMLINK)
            return writeInPlace(folder, stem, suffix, bytes, &why);
        why = errnoText(linkError);
        return {};
    }
    ::unlink(temp.constData());
    why = QStringLiteral("no free file name");
    return {};
}
