/*
 * Writes a file in full under a temporary name beside its destination, flushes it to disk, and
 * only then gives it its final name. FreshFile and writeFreshFile put the finished temporary on
 * the first free name found by claimFreeName. ReplacingFile and writeReplacing rename it over the
 * target instead, after following symbolic links. Calls go open, then write through device() or
 * write(), then commit; flush may come before commit. A failure at any step leaves its reason in
 * the caller's error string.
 */
#include "platform/FileWriting.h"

#include "platform/FileNames.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Numbered names run up to stem_9999; past that claimFreeName gives up.
constexpr int kMaxNumber = 9999;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes what was written to disk; the reason when that or any write failed.
QString syncFailure(FdWriteDevice &device)
{
    // A write error recorded by the device wins over the sync result, so a later successful fsync
    // cannot hide it.
    if (!device.failure().isEmpty())
        return device.failure();
    return ::fsync(device.fd()) == 0 ? QString() : errnoText(errno);
}

// Gives the written file the first free name.
QString linkToFreeName(const QString &folder, const QString &stem, const QString &suffix, HiddenTempFile &temp,
                       QString &why)
{
    // Cleared after the first error showing the file system cannot hard-link, so later candidates
    // go straight to the fallback.
    bool linksWork = true;
    const QString path = claimFreeName(
        folder, stem, suffix, 1,
        [&](const QString &candidate, QString &failure) {
            const QByteArray name = encodeFileName(candidate);
            if (linksWork) {
                // linkAs answers with an error number, 0 on success; EEXIST means the candidate is
                // taken, and the next number is tried.
                const int linkError = temp.linkAs(name);
                if (linkError == 0)
                    return NameClaim::Claimed;
                if (linkError == EEXIST)
                    return NameClaim::Taken;
                if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS && linkError != EMLINK) {
                    failure = errnoText(linkError);
                    return NameClaim::Failed;
                }
                // Falls through to the fallback for this same candidate.
                linksWork = false;
            }
            // No hard links here: claim a free name first, then move the file onto the claim,
            // which only replaces the empty file made for it.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd < 0 && errno == EEXIST)
                return NameClaim::Taken;
            if (fd < 0) {
                failure = QStringLiteral("no free file name");
                return NameClaim::Failed;
            }
            ::close(fd);
            // If the move fails, the empty placeholder is unlinked so that no empty file stays
            // under the claimed name.
            const int renameError = temp.renameOver(name);
            if (renameError == 0)
                return NameClaim::Claimed;
            ::unlink(name.constData());
            failure = errnoText(renameError);
            return NameClaim::Failed;
        },
        why);
    // With no name claimed, the temporary is dropped here.
    if (path.isEmpty())
        temp.discard();
    return path;
}

// Where the symbolic links at path lead, followed one by one as opening the file would follow
// them; path itself when it is no link. The last one may lead to a file not there yet. Empty
// with why set for a loop.
QString followLinks(const QString &path, QString &why)
{
    QString current = path;
    // The kernel's own limit on links in one lookup.
    for (int depth = 0; depth <= 40; ++depth) {
        const QByteArray name = encodeFileName(current);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // One byte more than the link's recorded length, so a reply that fills the whole buffer
        // shows the link grew meanwhile; a recorded length of 0 gets 255 bytes.
        QByteArray target(int(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size()) {
            why = n < 0 ? errnoText(errno) : QStringLiteral("the symbolic link changed while it was read");
            return {};
        }
        target.truncate(int(n));
        if (target.startsWith('/')) {
            current = decodeFileName(target);
        } else {
            const int slash = current.lastIndexOf(QLatin1Char('/'));
            // A relative target is resolved against the link's folder: "/data/out.png" leading to
            // "shots/a.png" becomes "/data/shots/a.png".
            current = (slash < 0 ? QString() : current.left(slash + 1)) + decodeFileName(target);
        }
    }
    why = errnoText(ELOOP);
    return {};
}

}  // namespace

QString claimFreeName(const QString &folder, const QString &stem, const QString &suffix, int firstNumber,
                      const std::function<NameClaim(const QString &path, QString &why)> &claim, QString &why)
{
    const QDir dir(folder);
    // Starting one below firstNumber makes the plain name the first candidate. With stem "shot",
    // suffix ".png" and firstNumber 1, the tries are shot.png, shot_1.png, shot_2.png and so on.
    for (int n = firstNumber - 1; n <= kMaxNumber; ++n) {
        // Joined, not through arg(): a stem may hold "%1" itself.
        const QString path =
            dir.filePath(n < firstNumber ? stem + suffix : stem + QLatin1Char('_') + QString::number(n) + suffix);
        // claim both tests the name and takes it; Taken moves on to the next number, and Failed
        // ends the search with why already set by claim.
        switch (claim(path, why)) {
        case NameClaim::Claimed:
            return path;
        case NameClaim::Failed:
            return {};
        case NameClaim::Taken:
            break;
        }
    }
    why = QStringLiteral("no free file name");
    return {};
}

FdWriteDevice::FdWriteDevice(int fd) : fd_(fd)
{
    // Unbuffered, so every write goes straight to writeData and any failure shows at once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

FdWriteDevice::~FdWriteDevice() = default;

qint64 FdWriteDevice::writeData(const char *data, qint64 length)
{
    // The first failure sticks: every later write is refused, and syncFailure reports it.
    if (!failure_.isEmpty())
        return -1;
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, size_t(length - done));
        // A write interrupted by a signal is retried, and a short write loops for the rest.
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
    // Discarding first lets the same object be opened again without keeping the earlier temporary.
    file_ = HiddenTempFile::create(folder, name, access == FileAccess::Private ? 0600 : 0666);
    if (file_.fd() < 0) {
        why = file_.error() == EEXIST ? QStringLiteral("no free temporary name") : errnoText(file_.error());
        return false;
    }
    // Exactly 0600, even where the umask took the owner's own rights away.
    if (access == FileAccess::Private)
        file_.setFinalMode(0600);
    device_ = new FdWriteDevice(file_.fd());
    return true;
}

bool TemporaryBeside::finish(QString &why)
{
    if (!device_) {
        why = QStringLiteral("not open");
        return false;
    }
    // On success the device and file stay open for commit; on failure both are dropped.
    const QString failure = syncFailure(*device_);
    if (failure.isEmpty())
        return true;
    why = failure;
    discard();
    return false;
}

void TemporaryBeside::discard()
{
    delete device_;
    device_ = nullptr;
    file_.discard();
}

FreshFile::FreshFile(const QString &folder, const QString &stem, const QString &suffix, FileAccess access)
    : folder_(folder), stem_(stem), suffix_(suffix), access_(access)
{}

QString FreshFile::wantedPath() const
{
    return QDir(folder_).filePath(stem_ + suffix_);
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
    if (!temp_.finish(why))
        return {};
    // The temporary is discarded after linking, whether or not a name was claimed.
    const QString path = linkToFreeName(folder_, stem_, suffix_, temp_.file(), why);
    temp_.discard();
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
    // A short write means the device failed, and its error string holds the errno text.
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
    QString &why = error ? *error : ignored;
    // The file named is opened for writing as a file, not taken apart as a name: a link there
    // leads to the file that is replaced.
    target_ = access_ == FileAccess::Private ? path_ : followLinks(path_, why);
    // Empty when followLinks met a loop or a link it could not read.
    if (target_.isEmpty())
        return false;
    const QFileInfo info(target_);
    if (!temp_.open(info.path(), info.fileName(), access_, why))
        return false;
    struct stat st {};
    // With Umask, an existing regular file passes on its permission bits (for example 0644), so
    // the replacement keeps its mode.
    if (access_ == FileAccess::Umask && ::stat(encodeFileName(target_).constData(), &st) == 0 && S_ISREG(st.st_mode))
        temp_.file().setFinalMode(int(st.st_mode & 0777));
    return true;
}

bool ReplacingFile::write(const QByteArray &bytes)
{
    // Refused once flushed, so nothing can be added after the data has reached disk.
    return !flushed_ && temp_.device() && temp_.device()->write(bytes) == bytes.size();
}

bool ReplacingFile::flush(QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    flushed_ = temp_.finish(why);
    return flushed_;
}

bool ReplacingFile::commit(QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    // Skips the flush when flush() already succeeded.
    if (!flushed_ && !temp_.finish(why))
        return false;
    const int renameError = temp_.file().renameOver(encodeFileName(target_));
    temp_.discard();
    if (renameError != 0) {
        why = errnoText(renameError);
        return false;
    }
    return true;
}

bool writeReplacing(const QString &path, const QByteArray &bytes, QString *error, FileAccess access)
{
    ReplacingFile file(path, access);
    return file.open(error) && file.write(bytes) && file.commit(error);
}

bool writePicture(const QString &path, const QImage &picture, const char *format, QString *error)
{
    // Without a format, the suffix picks one: "shot.PNG" gives "png", while a name with no suffix
    // gives an empty format and the write is refused.
    const QByteArray chosen = format ? QByteArray(format) : QFileInfo(path).suffix().toLower().toLatin1();
    // Encoded into memory first, so a picture that fails to encode never touches the file at path.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, chosen);
    if (chosen.isEmpty() || !writer.write(picture)) {
        if (error)
            *error = chosen.isEmpty() ? QStringLiteral("no picture format") : writer.errorString();
        return false;
    }
    return writeReplacing(path, bytes, error);
}
