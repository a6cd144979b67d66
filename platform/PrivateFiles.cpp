#include "platform/PrivateFiles.h"

#include "platform/FileNames.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Takes group and other permissions off a folder of ours; one of another owner (a shared
// folder chosen as the auto-save folder) is left as it is, and the files we put there are
// private anyway. True when a folder is there.
bool tightenFolder(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool isFolder = ::fstat(fd, &st) == 0;
    if (isFolder && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        (void)::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
    return isFolder;
}

} // namespace

bool makePrivatePath(const QString &folder)
{
    const QString clean = absoluteFileName(folder);
    const QByteArray name = encodeFileName(clean);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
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
    return tightenFolder(name);
}


bool makeFilePrivate(QFileDevice &file)
{
    return file.setPermissions(kOwnerOnly);
}

bool makeFilePrivate(const QString &path)
{
    return QFile::setPermissions(path, kOwnerOnly);
}
