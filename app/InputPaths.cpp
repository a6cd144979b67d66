#include "app/InputPaths.h"

#include <QDir>
#include <QFileInfo>

bool isImagePath(const QString &path)
{
    static const char *suffixes[] = {".png", ".jpg", ".jpeg", ".bmp", ".webp", ".gif", ".tiff", ".tif"};
    const QString lower = path.toLower();
    for (const char *s : suffixes)
        if (lower.endsWith(QLatin1String(s)))
            return true;
    return false;
}

bool isPdfPath(const QString &path)
{
    return path.toLower().endsWith(QLatin1String(".pdf"));
}

std::vector<std::string> collectFolderFiles(const QString &folder)
{
    std::vector<std::string> out;
    QDir dir(folder);
    if (!dir.exists())
        return out;
    const auto sortFlags = QDir::Name | QDir::IgnoreCase;
    for (const QFileInfo &sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, sortFlags)) {
        // A link back up the tree would recurse for ever.
        if (sub.isSymLink())
            continue;
        const auto inner = collectFolderFiles(sub.absoluteFilePath());
        out.insert(out.end(), inner.begin(), inner.end());
    }
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files, sortFlags)) {
        const QString name = f.fileName();
        if (isImagePath(name) || isPdfPath(name))
            out.push_back(f.absoluteFilePath().toStdString());
    }
    return out;
}

std::vector<std::string> expandInputPaths(const std::vector<std::string> &paths)
{
    std::vector<std::string> out;
    for (const auto &p : paths) {
        const QFileInfo fi(QString::fromStdString(p));
        if (fi.isDir()) {
            const auto files = collectFolderFiles(fi.absoluteFilePath());
            out.insert(out.end(), files.begin(), files.end());
        } else if (fi.isFile() && (isImagePath(fi.filePath()) || isPdfPath(fi.filePath()))) {
            out.push_back(fi.absoluteFilePath().toStdString());
        }
    }
    return out;
}
