/*
 * Decides where temporary files go from TMPDIR. An unset or empty TMPDIR gives /tmp and leaves the
 * environment as it is. A value that stat, the folder test and the access check all accept is
 * returned decoded. Any other value is replaced by /tmp in the environment, and a warning names
 * the folder and the reason.
 */
#include "platform/TempFolder.h"

#include "platform/ConsoleLines.h"
#include "platform/FileNames.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kFallback = "/tmp";

// Why the folder cannot take temporary files; empty when it can.
QString unusable(const QByteArray &folder)
{
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    // Write permission is needed to create files in the folder, and search permission to reach
    // them.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

}  // namespace

QString settleTempFolder()
{
    const QByteArray folder = qgetenv("TMPDIR");
    if (folder.isEmpty())
        return QString::fromLatin1(kFallback);
    const QString why = unusable(folder);
    if (why.isEmpty())
        return decodeFileName(folder);
    qputenv("TMPDIR", kFallback);
    cliErr("[warn] TMPDIR " + shownFileName(decodeFileName(folder)) + " cannot be used (" + why.toStdString() +
           "); temporary files go to " + kFallback);
    return QString::fromLatin1(kFallback);
}
