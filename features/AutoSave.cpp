#include "features/AutoSave.h"

#include "features/HistoryWriter.h"
#include "features/TypeDetection.h"
#include "layout/TableText.h"
#include "platform/FileWriting.h"
#include "platform/PrivateFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace features {

namespace {

// A base name that none of the files of one save has yet, so that they share it.
QString uniqueBase(const QDir &dir, const QString &base)
{
    QString why;
    const QString path = claimFreeName(
        dir.path(), base, QString(), 2,
        [](const QString &candidate, QString &) {
            for (const char *suffix : {".png", ".txt", ".md"}) {
                if (QFileInfo::exists(candidate + QLatin1String(suffix)))
                    return NameClaim::Taken;
            }
            return NameClaim::Claimed;
        },
        why);
    // With every name taken, each file still finds a free name of its own when written.
    return path.isEmpty() ? base : QFileInfo(path).fileName();
}

}  // namespace

QString autoSaveRoot(const QString &pathSetting)
{
    if (!pathSetting.trimmed().isEmpty())
        return QDir::toNativeSeparators(pathSetting);
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                                    QStringLiteral("/Karvo历史"));
}

QString makeBaseName(const QString &prefix, const QDateTime &now)
{
    QString base = prefix.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("OCR");
    base.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\s]+)")), QStringLiteral("_"));
    return QStringLiteral("%1_%2").arg(base, now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

AutoSaveOutcome autoSaveResult(const AutoSaveOptions &options, const QImage &image, const QString &text,
                               const std::vector<OcrBlock> &blocks, const QString &fallbackHint, HistoryWriter &history,
                               const QDateTime &now)
{
    // Encoded only when it is to be saved.
    QByteArray png;
    if (options.autoSave && options.saveImage && !image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            png.clear();
    }
    return autoSaveResult(options, png, text, blocks, fallbackHint, history, now);
}

AutoSaveOutcome autoSaveResult(const AutoSaveOptions &options, const QByteArray &png, const QString &text,
                               const std::vector<OcrBlock> &blocks, const QString &fallbackHint, HistoryWriter &history,
                               const QDateTime &now)
{
    AutoSaveOutcome out;
    const QString root = autoSaveRoot(options.path);
    out.folder = root;
    if (options.dateFolders)
        out.folder = QDir::toNativeSeparators(QDir(out.folder).filePath(now.toString(QStringLiteral("yyyy-MM-dd"))));

    if (options.autoSave) {
        // The default root is the program's own and private; a folder the user chose keeps
        // the mode they gave it (a group-shared one stays shared), and so does a dated folder
        // inside it that is there already. Folders made here are private either way, and so
        // is every file written.
        const bool chosen = !options.path.trimmed().isEmpty();
        bool folderOk = makePrivatePath(root, chosen ? ExistingFolder::KeepMode : ExistingFolder::Tighten);
        if (folderOk && options.dateFolders)
            folderOk = makePrivatePath(out.folder, ExistingFolder::KeepMode);
        const QDir dir(out.folder);
        const QString base = uniqueBase(dir, makeBaseName(suggestBaseName(text, blocks, fallbackHint), now));
        // A file that exists belongs to an earlier save and must survive: should one of these
        // names have been taken since, the file gets the next free one.
        const auto attempt = [&](const char *suffix, const QByteArray &bytes, bool encoded) {
            QString written;
            if (folderOk && encoded)
                written = writeFreshFile(out.folder, base, QLatin1String(suffix), bytes, nullptr, FileAccess::Private);
            if (!written.isEmpty())
                return QDir::toNativeSeparators(written);
            out.failedPaths.append(QDir::toNativeSeparators(dir.filePath(base + QLatin1String(suffix))));
            return QString();
        };

        if (options.saveImage)
            out.imagePath = attempt(".png", png, !png.isEmpty());
        out.textPath = attempt(".txt", text.toUtf8(), true);
        if (options.saveMarkdown)
            out.markdownPath = attempt(".md", textToMarkdownTable(text).toUtf8(), true);

        if (out.failedPaths.isEmpty()) {
            out.status = QStringLiteral("已保存");
        } else {
            QStringList names;
            for (const QString &path : out.failedPaths)
                names.append(QFileInfo(path).fileName());
            out.status = QStringLiteral("保存失败：") + names.join(QStringLiteral("、"));
        }
    }

    history.append(text, out.imagePath, out.textPath, now);
    return out;
}

}  // namespace features
