#include "app/InputPaths.h"

#include "platform/InputFile.h"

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

std::vector<InputEntry> expandInputPaths(const std::vector<std::string> &paths)
{
    std::vector<InputEntry> out;
    for (const auto &p : paths) {
        const QString path = QString::fromStdString(p);
        const QString absolute = QFileInfo(path).absoluteFilePath();
        const PathCheck check = checkInputPath(path);
        switch (check.kind) {
        case PathKind::Folder:
            for (auto &file : collectFolderFiles(absolute))
                out.push_back({std::move(file), {}});
            break;
        case PathKind::RegularFile:
            if (isImagePath(path) || isPdfPath(path))
                out.push_back({absolute.toStdString(), {}});
            else
                out.push_back({absolute.toStdString(), "not an image or PDF file"});
            break;
        default:
            out.push_back({absolute.toStdString(), check.reason.toStdString()});
            break;
        }
    }
    return out;
}
