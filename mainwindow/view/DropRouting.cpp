#include "mainwindow/view/DropRouting.h"

#include "documents/FileKinds.h"

#include <QDir>
#include <QFileInfo>

namespace droprouting {

bool urlsAcceptable(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        // One recognised local file is enough, and remote URLs are skipped; an empty list gives
        // false.
        if (url.isLocalFile() && isRecognisedPath(url.toLocalFile()))
            return true;
    }
    return false;
}

QStringList filesFromUrls(const QList<QUrl> &urls)
{
    // The name filters are built once for every folder in the drop.
    const QStringList folderFilters = recognisedNameFilters(true);
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // A folder is taken whatever its own name; only the files inside it are filtered.
        if (QFileInfo(path).isDir()) {
            QDir folder(path);
            // By name, as a file manager lists them; the directory's own order is arbitrary.
            for (const QString &name : folder.entryList(folderFilters, QDir::Files, QDir::Name))
                files << path + QLatin1Char('/') + name;
        } else if (isRecognisedPath(path)) {
            files << path;
        }
    }
    return files;
}

QString pastedFilePath(const QString &text)
{
    QString path = text;
    // A file URL as file managers copy it: percent-encoded ("my%20scans", "%E5%9B%BE.png").
    if (path.startsWith(QLatin1String("file:///"))) {
        // Strict parsing leaves a malformed URL invalid, so it yields no path rather than a
        // guessed one.
        const QUrl url(path, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            return QString();
        path = url.toLocalFile();
    }
    const QFileInfo info(path);
    // A plain path is checked as given; a missing file or a folder gives an empty string.
    if (!info.exists() || info.isDir())
        return QString();
    return path;
}

}  // namespace droprouting
