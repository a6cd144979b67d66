#include "features/HistoryStore.h"

#include "features/DocumentTypes.h"
#include "platform/FileWriting.h"
#include "platform/InputFile.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtGlobal>

namespace features {

HistoryStore::HistoryStore(const QString &folder) : m_folder(folder) {}

QString HistoryStore::filePath() const
{
    return QDir::toNativeSeparators(QDir(m_folder).filePath(QStringLiteral("history.json")));
}

HistoryStore::ReadStatus HistoryStore::read(QJsonArray &entries) const
{
    return read(entries, nullptr, nullptr);
}

HistoryStore::ReadStatus HistoryStore::read(QJsonArray &entries, QByteArray *bytesOut, QString *reason) const
{
    entries = QJsonArray();
    const auto failed = [&](ReadStatus status, const QString &why) {
        if (reason)
            *reason = QStringLiteral("history.json %1").arg(why);
        return status;
    };
    const QString path = filePath();
    const PathCheck check = checkInputPath(path);
    switch (check.kind) {
    case PathKind::Missing:
        return ReadStatus::Missing;
    case PathKind::NotRegular:
        return failed(ReadStatus::NotRegular, QStringLiteral("is not a regular file"));
    case PathKind::Folder:
        return failed(ReadStatus::Unreadable, QStringLiteral("is a folder"));
    case PathKind::Unreadable:
    case PathKind::LinkLoop:
        return failed(ReadStatus::Unreadable, QStringLiteral("cannot be read: %1").arg(check.reason));
    case PathKind::RegularFile:
        break;
    }
    const QString tooLarge = QStringLiteral("is larger than %1 MB").arg(maxFileBytes / (1024 * 1024));
    QFile file;
    QString why;
    // Opened without waiting: something other than a regular file swapped in since the check
    // above is refused.
    if (!openRegularFile(file, path, &why))
        return failed(ReadStatus::Unreadable, QStringLiteral("cannot be read: %1").arg(why));
    if (file.size() > maxFileBytes)
        return failed(ReadStatus::TooLarge, tooLarge);
    // One byte more than allowed tells a file that grew since its size was taken.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(ReadStatus::Unreadable, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    if (bytes.size() > maxFileBytes)
        return failed(ReadStatus::TooLarge, tooLarge);
    // A blank file holds nothing that could be lost; treat it like a missing one.
    if (bytes.trimmed().isEmpty())
        return ReadStatus::Missing;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return failed(ReadStatus::Corrupt, QStringLiteral("is not a JSON array"));
    entries = doc.array();
    if (bytesOut)
        *bytesOut = bytes;
    return ReadStatus::Ok;
}

QString HistoryStore::makePreview(const QString &content)
{
    return leftWhole(content, previewLength);
}

QJsonObject HistoryStore::makeEntry(const QString &content, const QString &imagePath,
                                    const QString &textPath, const QDateTime &now)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("time"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    entry.insert(QStringLiteral("preview"), makePreview(content));
    entry.insert(QStringLiteral("content"), content);
    entry.insert(QStringLiteral("image"), imagePath);
    entry.insert(QStringLiteral("text"), textPath);
    entry.insert(QStringLiteral("favorite"), false);
    return entry;
}

bool HistoryStore::setAside(ReadStatus status, const QDateTime &now) const
{
    QString why;
    switch (status) {
    case ReadStatus::Corrupt:
        why = QStringLiteral("is not a JSON array");
        break;
    case ReadStatus::NotRegular:
        why = QStringLiteral("is not a regular file");
        break;
    case ReadStatus::TooLarge:
        why = QStringLiteral("is larger than any history this program writes");
        break;
    case ReadStatus::Ok:
    case ReadStatus::Missing:
    case ReadStatus::Unreadable:
        return false;
    }
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir dir(m_folder);
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? QStringLiteral("history.broken_%1.json").arg(stamp)
                                    : QStringLiteral("history.broken_%1_%2.json").arg(stamp).arg(n);
        const QString target = dir.filePath(name);
        if (QFileInfo::exists(target))
            continue;
        if (QFile::rename(filePath(), target)) {
            makeFilePrivate(target);
            qWarning("[history] history.json %s; kept as %s", qUtf8Printable(why),
                     qUtf8Printable(QDir::toNativeSeparators(target)));
            return true;
        }
        return false;
    }
    return false;
}

bool HistoryStore::writeFile(const QJsonArray &entries) const
{
    return writeReplacing(filePath(), QJsonDocument(entries).toJson(QJsonDocument::Indented), nullptr,
                          FileAccess::Private);
}

bool HistoryStore::write(const QJsonArray &entries) const
{
    if (!makePrivatePath(m_folder))
        return false;
    QJsonArray current;
    const ReadStatus status = read(current);
    if (status != ReadStatus::Ok && status != ReadStatus::Missing && !setAside(status, QDateTime::currentDateTime()))
        return false;
    return writeFile(entries);
}

bool HistoryStore::append(const QString &content, const QString &imagePath,
                          const QString &textPath, const QDateTime &now)
{
    if (!makePrivatePath(m_folder))
        return false;
    QJsonArray entries;
    const ReadStatus status = read(entries);
    if (status != ReadStatus::Ok && status != ReadStatus::Missing && !setAside(status, now))
        return false;
    entries.prepend(makeEntry(content, imagePath, textPath, now));
    while (entries.size() > maxEntries)
        entries.removeLast();
    return writeFile(entries);
}

bool addHistory(const QString &content, const QString &imagePath, const QString &textPath)
{
    return HistoryStore().append(content, imagePath, textPath);
}

} // namespace features
