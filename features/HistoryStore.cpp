#include "features/HistoryStore.h"

#include "features/DocumentTypes.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtGlobal>

namespace features {

HistoryStore::HistoryStore(const QString &folder) : m_folder(folder) {}

QString HistoryStore::filePath() const
{
    return QDir::toNativeSeparators(QDir(m_folder).filePath(QStringLiteral("history.json")));
}

HistoryStore::ReadStatus HistoryStore::read(QJsonArray &entries) const
{
    entries = QJsonArray();
    QFile file(filePath());
    if (!file.exists())
        return ReadStatus::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::Unreadable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ReadStatus::Unreadable;
    // A blank file holds nothing that could be lost; treat it like a missing one.
    if (bytes.trimmed().isEmpty())
        return ReadStatus::Missing;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return ReadStatus::Corrupt;
    entries = doc.array();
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

bool HistoryStore::setCorruptFileAside(const QDateTime &now) const
{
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
            qWarning("[history] history.json is not a JSON array; kept as %s",
                     qUtf8Printable(QDir::toNativeSeparators(target)));
            return true;
        }
        return false;
    }
    return false;
}

bool HistoryStore::writeFile(const QJsonArray &entries) const
{
    QSaveFile file(filePath());
    // The permissions are set on the new file before it takes the old one's place, so a
    // history written before files were made private is tightened too.
    if (!file.open(QIODevice::WriteOnly) || !makeFilePrivate(file))
        return false;
    const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool HistoryStore::write(const QJsonArray &entries) const
{
    if (!makePrivatePath(m_folder))
        return false;
    QJsonArray current;
    switch (read(current)) {
    case ReadStatus::Unreadable:
        return false;
    case ReadStatus::Corrupt:
        if (!setCorruptFileAside(QDateTime::currentDateTime()))
            return false;
        break;
    case ReadStatus::Ok:
    case ReadStatus::Missing:
        break;
    }
    return writeFile(entries);
}

bool HistoryStore::append(const QString &content, const QString &imagePath,
                          const QString &textPath, const QDateTime &now)
{
    if (!makePrivatePath(m_folder))
        return false;
    QJsonArray entries;
    switch (read(entries)) {
    case ReadStatus::Unreadable:
        return false;
    case ReadStatus::Corrupt:
        if (!setCorruptFileAside(now))
            return false;
        entries = QJsonArray();
        break;
    case ReadStatus::Ok:
    case ReadStatus::Missing:
        break;
    }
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
