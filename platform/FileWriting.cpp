#include "platform/FileWriting.h"

#include "platform/FileNames.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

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

// Opens a hidden temporary file in folder; its name in temp. -1 with why set on failure.
int openTemporary(const QString &folder, const QString &stem, const QString &suffix, FileAccess access,
                  QByteArray &temp, QString &why)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1%2.%3.tmp")
                                 .arg(stem, suffix)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        temp = encodeFileName(QDir(folder).filePath(name));
        const bool isPrivate = access == FileAccess::Private;
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                              isPrivate ? 0600 : 0666);
        // Exactly 0600, whatever the umask took away.
        if (fd >= 0 && isPrivate && ::fchmod(fd, 0600) != 0) {
            why = errnoText(errno);
            ::close(fd);
            ::unlink(temp.constData());
            return -1;
        }
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            why = errnoText(errno);
            return -1;
        }
    }
    why = QStringLiteral("no free temporary name");
    return -1;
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

FreshFile::FreshFile(const QString &folder, const QString &stem, const QString &suffix, FileAccess access)
    : folder_(folder), stem_(stem), suffix_(suffix), access_(access)
{
}

FreshFile::~FreshFile()
{
    discard();
}

void FreshFile::discard()
{
    delete file_;
    file_ = nullptr;
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
}

QString FreshFile::wantedPath() const
{
    return candidate(folder_, stem_, suffix_, 0);
}

bool FreshFile::open(QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    discard();
    const int fd = openTemporary(folder_, stem_, suffix_, access_, temp_, why);
    if (fd < 0) {
        temp_.clear();
        return false;
    }
    file_ = new FdWriteDevice(fd);
    return true;
}

QString FreshFile::commit(QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    if (!file_) {
        why = QStringLiteral("not open");
        return {};
    }
    QString failure = file_->failure();
    if (failure.isEmpty() && ::fsync(file_->fd()) != 0)
        failure = errnoText(errno);
    delete file_;
    file_ = nullptr;
    if (!failure.isEmpty()) {
        why = failure;
        discard();
        return {};
    }
    const QString path = linkToFreeName(folder_, stem_, suffix_, temp_, why);
    temp_.clear();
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

ReplacingFile::ReplacingFile(const QString &path, FileAccess access) : file_(path), access_(access) {}

bool ReplacingFile::open(QString *error)
{
    // The permissions are set on the new file before it takes the old one's place, so a file
    // written before it was made private is tightened too.
    if (!file_.open(QIODevice::WriteOnly) || (access_ == FileAccess::Private && !makeFilePrivate(file_))) {
        if (error)
            *error = file_.errorString();
        failed_ = true;
        return false;
    }
    return true;
}

bool ReplacingFile::write(const QByteArray &bytes)
{
    if (!failed_ && file_.write(bytes) != bytes.size())
        failed_ = true;
    return !failed_;
}

bool ReplacingFile::commit(QString *error)
{
    if (failed_) {
        if (error)
            *error = file_.errorString();
        file_.cancelWriting();
        file_.commit();
        return false;
    }
    if (!file_.commit()) {
        if (error)
            *error = file_.errorString();
        return false;
    }
    return true;
}

bool writeReplacing(const QString &path, const QByteArray &bytes, QString *error, FileAccess access)
{
    ReplacingFile file(path, access);
    return file.open(error) && file.write(bytes) && file.commit(error);
}
