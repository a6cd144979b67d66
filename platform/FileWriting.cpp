#include "platform/FileWriting.h"

#include "platform/FileNames.h"
#include "platform/HiddenTempFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNumber = 9999;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString candidate(const QString &folder, const QString &stem, const QString &suffix, int n)
{
    const QString name = n == 0 ? stem + suffix : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix);
    return QDir(folder).filePath(name);
}

// Opens a hidden temporary file beside name in folder; its name in temp. -1 with why set on
// failure. A private one is exactly 0600, whatever the umask took away.
int openTemporary(const QString &folder, const QString &name, FileAccess access, QByteArray &temp, QString &why)
{
    const bool isPrivate = access == FileAccess::Private;
    const HiddenTempFile hidden = createHiddenTempFile(folder, name, isPrivate ? 0600 : 0666);
    temp = hidden.path;
    if (hidden.fd < 0) {
        why = hidden.error == EEXIST ? QStringLiteral("no free temporary name") : errnoText(hidden.error);
        return -1;
    }
    if (isPrivate && ::fchmod(hidden.fd, 0600) != 0) {
        why = errnoText(errno);
        ::close(hidden.fd);
        ::unlink(temp.constData());
        temp.clear();
        return -1;
    }
    return hidden.fd;
}

// Flushes what was written to disk; the reason when that or any write failed.
QString syncFailure(FdWriteDevice &device)
{
    if (!device.failure().isEmpty())
        return device.failure();
    return ::fsync(device.fd()) == 0 ? QString() : errnoText(errno);
}

// Gives the written temporary file the first free name; the temporary name is gone after.
QString linkToFreeName(const QString &folder, const QString &stem, const QString &suffix, const QByteArray &temp,
                       QString &why)
{
    for (int n = 0; n <= kMaxNumber; ++n) {
        const QString path = candidate(folder, stem, suffix, n);
        const QByteArray name = encodeFileName(path);
        if (::link(temp.constData(), name.constData()) == 0) {
            ::unlink(temp.constData());
            return path;
        }
        if (errno == EEXIST)
            continue;
        const int linkError = errno;
        if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS || linkError == EMLINK) {
            // No hard links here: claim a free name first, then move the file onto the
            // claim, which only replaces the empty file made for it.
            for (; n <= kMaxNumber; ++n) {
                const QString claimed = candidate(folder, stem, suffix, n);
                const QByteArray claimedName = encodeFileName(claimed);
                const int fd =
                    ::open(claimedName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
                if (fd < 0 && errno == EEXIST)
                    continue;
                if (fd < 0)
                    break;
                ::close(fd);
                if (::rename(temp.constData(), claimedName.constData()) == 0)
                    return claimed;
                const int renameError = errno;
                ::unlink(claimedName.constData());
                ::unlink(temp.constData());
                why = errnoText(renameError);
                return {};
            }
            ::unlink(temp.constData());
            why = QStringLiteral("no free file name");
            return {};
        }
        ::unlink(temp.constData());
        why = errnoText(linkError);
        return {};
    }
    ::unlink(temp.constData());
    why = QStringLiteral("no free file name");
    return {};
}

} // namespace

FdWriteDevice::FdWriteDevice(int fd) : fd_(fd)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

FdWriteDevice::~FdWriteDevice()
{
    ::close(fd_);
}

qint64 FdWriteDevice::writeData(const char *data, qint64 length)
{
    if (!failure_.isEmpty())
        return -1;
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, size_t(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure_ = n < 0 ? errnoText(errno) : QStringLiteral("nothing written");
            setErrorString(failure_);
            return -1;
        }
        done += n;
    }
    written_ += done;
    return done;
}

bool TemporaryBeside::open(const QString &folder, const QString &name, FileAccess access, QString &why)
{
    discard();
    const int fd = openTemporary(folder, name, access, temp_, why);
    if (fd < 0) {
        temp_.clear();
        return false;
    }
    file_ = new FdWriteDevice(fd);
    return true;
}

bool TemporaryBeside::close(QString &why)
{
    if (!file_) {
        why = QStringLiteral("not open");
        return false;
    }
    const QString failure = syncFailure(*file_);
    delete file_;
    file_ = nullptr;
    if (failure.isEmpty())
        return true;
    why = failure;
    discard();
    return false;
}

void TemporaryBeside::discard()
{
    delete file_;
    file_ = nullptr;
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
}

FreshFile::FreshFile(const QString &folder, const QString &stem, const QString &suffix, FileAccess access)
    : folder_(folder), stem_(stem), suffix_(suffix), access_(access)
{
}

QString FreshFile::wantedPath() const
{
    return candidate(folder_, stem_, suffix_, 0);
}

bool FreshFile::open(QString *error)
{
    QString ignored;
    return temp_.open(folder_, stem_ + suffix_, access_, error ? *error : ignored);
}

QString FreshFile::commit(QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    if (!temp_.close(why))
        return {};
    const QString path = linkToFreeName(folder_, stem_, suffix_, temp_.path(), why);
    temp_.forget();
    return path;
}

QString writeFreshFile(const QString &folder, const QString &stem, const QString &suffix, const QByteArray &bytes,
                       QString *error, FileAccess access)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    FreshFile file(folder, stem, suffix, access);
    if (!file.open(&why))
        return {};
    if (file.device()->write(bytes) != bytes.size()) {
        why = file.device()->errorString();
        return {};
    }
    return file.commit(&why);
}

ReplacingFile::ReplacingFile(const QString &path, FileAccess access) : path_(path), access_(access) {}

bool ReplacingFile::open(QString *error)
{
    QString ignored;
    const QFileInfo info(path_);
    return temp_.open(info.path(), info.fileName(), access_, error ? *error : ignored);
}

bool ReplacingFile::write(const QByteArray &bytes)
{
    return temp_.device() && temp_.device()->write(bytes) == bytes.size();
}

bool ReplacingFile::commit(QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    if (!temp_.close(why))
        return false;
    // rename() puts the new file in the old one's place, a link's too: it never writes
    // through a link.
    if (::rename(temp_.path().constData(), encodeFileName(path_).constData()) != 0) {
        why = errnoText(errno);
        temp_.discard();
        return false;
    }
    temp_.forget();
    return true;
}

bool writeReplacing(const QString &path, const QByteArray &bytes, QString *error, FileAccess access)
{
    ReplacingFile file(path, access);
    return file.open(error) && file.write(bytes) && file.commit(error);
}
