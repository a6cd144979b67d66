#include "platform/PrivateFiles.h"

#include "platform/FileNames.h"
#include "platform/InputFile.h"
#include "platform/FileWriting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void report(const char *tag, const QString &path, const QString &reason, const QString &movedTo)
{
    const QByteArray line =
        QStringLiteral("[%1] %2 %3; set aside as %4\n")
            .arg(QLatin1String(tag), QDir::toNativeSeparators(path), reason, QDir::toNativeSeparators(movedTo))
            .toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

enum class FolderState { Missing, Ours, OtherOwner };

const QString kFoundOpen = QStringLiteral("is a symbolic link in a folder others could write to");

// The symbolic links directly in the folder open as fd, by name.
QStringList linksIn(int fd)
{
    QStringList names;
    const int copy = ::dup(fd);
    if (copy < 0)
        return names;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            names.append(decodeFileName(QByteArray(entry->d_name)));
    }
    ::closedir(dir);
    return names;
}

// Takes group and other rights off a folder of ours, through a descriptor opened without
// following a link: the folder checked is the folder changed. Another user's is left as it is.
//
// A folder found open to others' writing is judged as it was found: once tightened it looks
// private, and a link in it would pass for one the user set up (followedLinkTarget), though
// it may have been put there while others could write to the folder, and nothing about the
// link tells by whom. So every link in it is set aside as the folder is tightened, before
// anything can follow it; what it leads to is never touched.
FolderState tightenFolder(const QString &folder, const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FolderState::Missing;
    struct stat st {};
    FolderState state = FolderState::Missing;
    bool foundOpen = false;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        state = st.st_uid == ::geteuid() ? FolderState::Ours : FolderState::OtherOwner;
        foundOpen = state == FolderState::Ours && (st.st_mode & 022) != 0;
        if (state == FolderState::Ours && (st.st_mode & 077) != 0)
            (void)::fchmod(fd, st.st_mode & 07700);
    }
    const QStringList planted = foundOpen ? linksIn(fd) : QStringList();
    ::close(fd);
    for (const QString &link : planted) {
        const QString path = folder + QLatin1Char('/') + link;
        const QString moved = setAsideFile(path);
        if (!moved.isEmpty())
            report("files", path, kFoundOpen, moved);
    }
    return state;
}

bool isFolder(const QByteArray &name)
{
    struct stat st {};
    return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What an opened file, or one looked at without following a link that is none, is.
PrivateFileKind kindOf(const struct stat &st, QString *reason)
{
    const auto because = [&](PrivateFileKind kind, const QString &why) {
        if (reason)
            *reason = why;
        return kind;
    };
    if (!S_ISREG(st.st_mode))
        return because(PrivateFileKind::NotRegular,
                       S_ISDIR(st.st_mode) ? QStringLiteral("is a folder") : QStringLiteral("is not a regular file"));
    if (st.st_uid != ::geteuid())
        return because(PrivateFileKind::OtherOwner, QStringLiteral("belongs to another user"));
    return PrivateFileKind::Regular;
}

PrivateFileKind failedWith(int error, QString *reason)
{
    if (error == ENOENT || error == ENOTDIR)
        return PrivateFileKind::Missing;
    if (reason)
        *reason = QStringLiteral("cannot be read: %1").arg(errnoText(error));
    return error == ELOOP ? PrivateFileKind::Link : PrivateFileKind::Unreadable;
}

PrivateFileKind linkKind(const QString &path, QString *reason)
{
    return followedLinkTarget(path, reason).isEmpty() ? PrivateFileKind::Link : PrivateFileKind::FollowedLink;
}

}  // namespace

QString followedLinkTarget(const QString &path, QString *reason)
{
    const auto refused = [&](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QString clean = absoluteFileName(path);
    const QByteArray name = encodeFileName(clean);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0)
        return refused(QStringLiteral("cannot be read: %1").arg(errnoText(errno)));
    if (!S_ISLNK(link.st_mode))
        return refused(QStringLiteral("is not a symbolic link"));
    if (link.st_uid != ::geteuid())
        return refused(QStringLiteral("is a symbolic link of another user"));
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = encodeFileName(slash <= 0 ? QStringLiteral("/") : clean.left(slash));
    struct stat holder {};
    if (::stat(folder.constData(), &holder) != 0 || holder.st_uid != ::geteuid())
        return refused(QStringLiteral("is a symbolic link in a folder of another user"));
    if ((holder.st_mode & 022) != 0)
        return refused(QStringLiteral("is a symbolic link in a folder others can write to"));
    char *resolved = ::realpath(name.constData(), nullptr);
    if (!resolved) {
        const int error = errno;
        return refused(error == ENOENT
                           ? QStringLiteral("is a symbolic link that leads nowhere")
                           : QStringLiteral("is a symbolic link that cannot be followed: %1").arg(errnoText(error)));
    }
    const QByteArray target(resolved);
    std::free(resolved);
    struct stat file {};
    if (::lstat(target.constData(), &file) != 0)
        return refused(QStringLiteral("is a symbolic link that leads nowhere"));
    if (!S_ISREG(file.st_mode))
        return refused(QStringLiteral("is a symbolic link to something other than a regular file"));
    if (file.st_uid != ::geteuid())
        return refused(QStringLiteral("is a symbolic link to a file of another user"));
    return decodeFileName(target);
}

bool makePrivatePath(const QString &folder, ExistingFolder existing)
{
    const QString clean = absoluteFileName(folder);
    const QByteArray name = encodeFileName(clean);
    struct stat own {};
    if (::lstat(name.constData(), &own) == 0 && S_ISLNK(own.st_mode)) {
        // A link the user made (a folder kept elsewhere) is their arrangement: used, never
        // re-moded. Anyone else's is what it looks like, and goes.
        if (own.st_uid == ::geteuid())
            return isFolder(name);
        const QString moved = setAsideFile(clean);
        if (moved.isEmpty())
            return false;
        report("files", clean, QStringLiteral("is a symbolic link of another user"), moved);
    }
    if (!isFolder(name)) {
        // Walk down from the root so every folder this call creates gets the private mode;
        // QDir::mkpath would create them with the umask's.
        const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString path;
        for (const QString &part : parts) {
            path += QLatin1Char('/') + part;
            if (::mkdir(encodeFileName(path).constData(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    if (existing == ExistingFolder::KeepMode)
        return isFolder(name);
    switch (tightenFolder(clean, name)) {
    case FolderState::Ours:
        return true;
    case FolderState::Missing:
        return false;
    case FolderState::OtherOwner:
        break;
    }
    const QByteArray line = QStringLiteral("[files] %1 belongs to another user, who could read or replace what is "
                                           "kept there; not used\n")
                                .arg(QDir::toNativeSeparators(clean))
                                .toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    return false;
}

bool openNewPrivateFile(QFile &file, const QString &path, QIODevice::OpenMode extra)
{
    const int fd = ::open(encodeFileName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    file.setFileName(path);
    if (!file.open(fd, QIODevice::WriteOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(encodeFileName(path).constData());
        return false;
    }
    return true;
}

PrivateFileKind inspectPrivateFile(const QString &path, QString *reason)
{
    struct stat st {};
    if (::lstat(encodeFileName(path).constData(), &st) != 0)
        return failedWith(errno, reason);
    if (S_ISLNK(st.st_mode))
        return linkKind(path, reason);
    return kindOf(st, reason);
}

PrivateFileKind openPrivateFile(QFile &file, const QString &path, QString *reason)
{
    // O_NOFOLLOW: a link fails here (ELOOP) instead of being read; O_NONBLOCK: a FIFO opens
    // at once and is refused below instead of waiting for a writer.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(encodeFileName(path).constData(), flags);
    if (fd < 0 && errno == ELOOP) {
        const QString target = followedLinkTarget(path, reason);
        if (target.isEmpty())
            return PrivateFileKind::Link;
        // The file as resolved: should a link have taken its place since, it is not followed.
        fd = ::open(encodeFileName(target).constData(), flags);
    }
    if (fd < 0)
        return failedWith(errno, reason);
    struct stat st {};
    const PrivateFileKind kind = ::fstat(fd, &st) == 0 ? kindOf(st, reason) : failedWith(errno, reason);
    if (kind != PrivateFileKind::Regular) {
        ::close(fd);
        return kind;
    }
    if (!readFromDescriptor(file, fd, path)) {
        if (reason)
            *reason = QStringLiteral("cannot be read: %1").arg(file.errorString());
        return PrivateFileKind::Unreadable;
    }
    return PrivateFileKind::Regular;
}

bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    PrivateFileReplacement file(path);
    return file.prepare(bytes) && file.commit();
}

PrivateFileReplacement::PrivateFileReplacement(const QString &path) : path_(path) {}
PrivateFileReplacement::~PrivateFileReplacement() = default;
PrivateFileReplacement::PrivateFileReplacement(PrivateFileReplacement &&) noexcept = default;
PrivateFileReplacement &PrivateFileReplacement::operator=(PrivateFileReplacement &&) noexcept = default;

bool PrivateFileReplacement::prepare(const QByteArray &bytes)
{
    // The user's own file behind their link is replaced where it is and keeps its mode.
    const QString target = followedLinkTarget(path_);
    file_ = target.isEmpty() ? std::make_unique<ReplacingFile>(path_, FileAccess::Private)
                             : std::make_unique<ReplacingFile>(target, FileAccess::Umask);
    if (file_->open() && file_->write(bytes) && file_->flush())
        return true;
    file_.reset();
    return false;
}

bool PrivateFileReplacement::commit()
{
    const bool committed = file_ && file_->commit();
    file_.reset();
    return committed;
}

QString setAsideFile(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QByteArray from = encodeFileName(path);
    QString why;
    const QString target = claimFreeName(
        info.path(), QStringLiteral("%1.broken_%2").arg(stem, stamp), suffix, 2,
        [&from](const QString &candidate, QString &) {
            const QByteArray to = encodeFileName(candidate);
            struct stat st {};
            if (::lstat(to.constData(), &st) == 0)
                return NameClaim::Taken;
            return ::rename(from.constData(), to.constData()) == 0 ? NameClaim::Claimed : NameClaim::Failed;
        },
        why);
    if (target.isEmpty())
        return QString();
    // What was set aside may hold the same secrets; a link is left as it is.
    const QByteArray to = encodeFileName(target);
    const int fd = ::open(to.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            (void)::fchmod(fd, 0600);
        ::close(fd);
    }
    return target;
}

bool clearPathForPrivateFile(const QString &path, const char *tag)
{
    QString reason;
    switch (inspectPrivateFile(path, &reason)) {
    case PrivateFileKind::Missing:
    case PrivateFileKind::FollowedLink:
        return true;
    case PrivateFileKind::Regular: {
        const int fd =
            ::open(encodeFileName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat st {};
        const bool ok =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ((st.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
        ::close(fd);
        return ok;
    }
    case PrivateFileKind::Unreadable:
        return false;
    case PrivateFileKind::Link:
    case PrivateFileKind::NotRegular:
    case PrivateFileKind::OtherOwner:
        break;
    }
    const QString moved = setAsideFile(path);
    if (moved.isEmpty())
        return false;
    report(tag, path, reason, moved);
    return true;
}
