/*
 * Keeps the history file as a whole-file read-modify-write. open() sorts the path by what
 * openPrivateFile reports and caps its size, and readOpened() reads and parses it. prepareWith()
 * makes the folder private, reads the history, runs an edit, sets aside a file it cannot use,
 * builds size-capped bytes with fileBytes() and stages them in a PrivateFileReplacement that
 * Prepared::commit() renames into place. Each of apply(), append(), toggleFavorite(), remove(),
 * clear() and write() is one prepare and commit, so every call reads the file again.
 */
#include "features/HistoryStore.h"

#include "features/DocumentTypes.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtGlobal>

#include <new>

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

HistoryStore::ReadStatus HistoryStore::open(QFile &file, QString *reason) const
{
    const auto failed = [&](ReadStatus status, const QString &why) {
        if (reason)
            *reason = QStringLiteral("history.json %1").arg(why);
        return status;
    };
    QString why;
    switch (openPrivateFile(file, filePath(), &why)) {
    case PrivateFileKind::Missing:
        return ReadStatus::Missing;
    case PrivateFileKind::Link:
        return failed(ReadStatus::Link, why);
    case PrivateFileKind::OtherOwner:
        return failed(ReadStatus::OtherOwner, why);
    case PrivateFileKind::NotRegular:
        // A folder cannot be moved aside like a file that was never ours to keep.
        return failed(why == QLatin1String("is a folder") ? ReadStatus::Unreadable : ReadStatus::NotRegular, why);
    case PrivateFileKind::Unreadable:
        return failed(ReadStatus::Unreadable, why);
    case PrivateFileKind::Regular:
    case PrivateFileKind::FollowedLink:  // opened as the file it leads to, and said Regular
        break;
    }
    // The file is closed here so that TooLarge does not leave it open. With the 64 MB cap the
    // reason reads "is larger than 64 MB".
    if (file.size() > maxFileBytes) {
        file.close();
        return failed(ReadStatus::TooLarge, QStringLiteral("is larger than %1 MB").arg(maxFileBytes / (1024 * 1024)));
    }
    return ReadStatus::Ok;
}

HistoryStore::ReadStatus HistoryStore::read(QJsonArray &entries, QByteArray *bytesOut, QString *reason) const
{
    // entries is emptied before anything can fail, so every status but Ok leaves it empty.
    entries = QJsonArray();
    QFile file;
    const ReadStatus opened = open(file, reason);
    if (opened != ReadStatus::Ok)
        return opened;
    return readOpened(file, entries, bytesOut, reason);
}

HistoryStore::ReadStatus HistoryStore::readOpened(QFile &file, QJsonArray &entries, QByteArray *bytesOut,
                                                  QString *reason)
{
    entries = QJsonArray();
    const auto failed = [&](ReadStatus status, const QString &why) {
        if (reason)
            *reason = QStringLiteral("history.json %1").arg(why);
        return status;
    };
    const auto readWhole = [&]() {
        // One byte more than allowed tells a file that grew since its size was taken.
        const QByteArray bytes = file.read(maxFileBytes + 1);
        if (file.error() != QFileDevice::NoError)
            return failed(ReadStatus::Unreadable, QStringLiteral("cannot be read: %1").arg(file.errorString()));
        // With the cap at 64 MB the read returns at most one byte over it; getting that extra byte
        // means the file is over the limit, even if its size was within it at open().
        if (bytes.size() > maxFileBytes)
            return failed(ReadStatus::TooLarge,
                          QStringLiteral("is larger than %1 MB").arg(maxFileBytes / (1024 * 1024)));
        // A blank file holds nothing that could be lost; treat it like a missing one.
        if (bytes.trimmed().isEmpty())
            return ReadStatus::Missing;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        // Valid JSON that is an object or a scalar also counts as Corrupt, so it is set aside
        // rather than overwritten.
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            return failed(ReadStatus::Corrupt, QStringLiteral("is not a JSON array"));
        entries = doc.array();
        if (bytesOut)
            *bytesOut = bytes;
        return ReadStatus::Ok;
    };
    // The whole file and its entries are in memory at once: a history that does not fit in
    // what is left of it cannot be read.
    try {
        return readWhole();
    } catch (const std::bad_alloc &) {
        // Emptied again so that a failure still leaves entries empty, as every non-Ok status does.
        entries = QJsonArray();
        return failed(ReadStatus::Unreadable, QStringLiteral("cannot be read: out of memory"));
    }
}

QString HistoryStore::makePreview(const QString &content)
{
    return leftWhole(content, previewLength);
}

QJsonObject HistoryStore::makeEntry(const QString &content, const QString &imagePath, const QString &textPath,
                                    const QDateTime &now)
{
    QJsonObject entry;
    // find() compares this second-resolution text, so two entries with the same content in the
    // same second are told apart only by position.
    entry.insert(QStringLiteral("time"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    entry.insert(QStringLiteral("preview"), makePreview(content));
    entry.insert(QStringLiteral("content"), content);
    entry.insert(QStringLiteral("image"), imagePath);
    entry.insert(QStringLiteral("text"), textPath);
    entry.insert(QStringLiteral("favorite"), false);
    return entry;
}

bool HistoryStore::setAside(ReadStatus status, const QString &reason, const QDateTime &now) const
{
    QString why = reason;
    // prepareWith never calls this for Ok, Missing or Unreadable. TooLarge gets a fixed message in
    // place of read()'s size-based reason.
    switch (status) {
    case ReadStatus::TooLarge:
        why = QStringLiteral("history.json is larger than any history this program writes");
        break;
    case ReadStatus::Corrupt:
    case ReadStatus::NotRegular:
    case ReadStatus::Link:
    case ReadStatus::OtherOwner:
        break;
    case ReadStatus::Ok:
    case ReadStatus::Missing:
    case ReadStatus::Unreadable:
        return false;
    }
    const QString target = setAsideFile(filePath(), now);
    // An empty name from setAsideFile means the move failed; the file stays where it is and
    // nothing is written.
    if (target.isEmpty())
        return false;
    qWarning("[history] %s; kept as %s", qUtf8Printable(why), qUtf8Printable(QDir::toNativeSeparators(target)));
    return true;
}

QByteArray HistoryStore::fileBytes(QJsonArray &entries)
{
    QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Indented);
    if (bytes.size() <= maxFileBytes)
        return bytes;
    // How many of the newest entries fit. In the indented array each entry takes what it takes
    // alone in one ("[\n" ENTRY "\n]\n"), plus a comma when another follows.
    const int before = entries.size();
    // Example: three entries that serialise to 30, 40 and 50 bytes alone. With a cap of 100, the
    // total goes 4, 34, then 75, and adding the third would reach 126, so two are kept.
    qint64 total = 4;
    int fit = 0;
    for (; fit < entries.size(); ++fit) {
        const qint64 alone = QJsonDocument(QJsonArray{entries.at(fit)}).toJson(QJsonDocument::Indented).size() - 4;
        if (total + alone + (fit > 0 ? 1 : 0) > maxFileBytes)
            break;
        total += alone + (fit > 0 ? 1 : 0);
    }
    while (entries.size() > fit)
        entries.removeLast();
    bytes = QJsonDocument(entries).toJson(QJsonDocument::Indented);
    // The estimate is checked against the real serialisation, and further oldest entries are
    // dropped one at a time if it fell short.
    while (bytes.size() > maxFileBytes && !entries.isEmpty()) {
        entries.removeLast();
        bytes = QJsonDocument(entries).toJson(QJsonDocument::Indented);
    }
    // Empty bytes make prepareWith leave changed_ at -1, so the change fails and the existing file
    // stays.
    if (entries.isEmpty()) {
        qWarning("[history] an entry larger than history.json may grow (%lld MB) is not kept",
                 maxFileBytes / (1024 * 1024));
        return {};
    }
    const int dropped = before - entries.size();
    const QByteArray which = dropped == 1 ? QByteArray("the oldest entry was")
                                          : QByteArray("the ") + QByteArray::number(dropped) + " oldest entries were";
    qWarning("[history] %s dropped to keep history.json within %lld MB", which.constData(),
             maxFileBytes / (1024 * 1024));
    return bytes;
}

bool HistoryStore::write(const QJsonArray &entries) const
{
    // The edit ignores what was read and reports one change, so even an identical array is
    // rewritten. An empty array is written as indented JSON, not as clear()'s "[]".
    return prepareWith(
               [&entries](QJsonArray &current) {
                   current = entries;
                   return Edited{1, false};
               },
               QDateTime::currentDateTime())
               .commit() == 1;
}

int HistoryStore::find(const QJsonArray &entries, const EntryRef &entry)
{
    const auto matches = [&](int i) {
        const QJsonObject object = entries.at(i).toObject();
        return object.value(QStringLiteral("time")).toString() == entry.time &&
               object.value(QStringLiteral("content")).toString() == entry.content;
    };
    // The recorded position is tried first; otherwise the scan from the front returns the first
    // entry with that time and content.
    if (entry.position >= 0 && entry.position < entries.size() && matches(entry.position))
        return entry.position;
    // New entries go to the front, so the one seen has moved towards the end.
    for (int i = 0; i < entries.size(); ++i)
        if (matches(i))
            return i;
    return -1;
}

bool HistoryStore::applyChange(QJsonArray &entries, const Change &change)
{
    switch (change.kind) {
    case Change::Kind::Append:
        // Prepending means that in a batch of appends the last one ends up first; only Append can
        // exceed maxEntries, and it trims the oldest from the end.
        entries.prepend(change.entry);
        while (entries.size() > maxEntries)
            entries.removeLast();
        return true;
    case Change::Kind::Clear:
        entries = QJsonArray();
        return true;
    case Change::Kind::ToggleFavorite:
    case Change::Kind::Remove:
        break;
    }
    // When the referenced entry is gone, false is returned and the batch counts one change fewer.
    const int i = find(entries, change.ref);
    if (i < 0)
        return false;
    if (change.kind == Change::Kind::Remove) {
        entries.removeAt(i);
    } else {
        QJsonObject object = entries.at(i).toObject();
        // A missing "favorite" field reads as false, so the first toggle sets it to true.
        object.insert(QStringLiteral("favorite"), !object.value(QStringLiteral("favorite")).toBool());
        entries.replace(i, object);
    }
    return true;
}

HistoryStore::Prepared HistoryStore::prepare(const QVector<Change> &changes, const QDateTime &now) const
{
    return prepareWith(
        [&changes](QJsonArray &entries) {
            Edited edited;
            for (const Change &change : changes) {
                if (applyChange(entries, change))
                    ++edited.changed;
                // Only the final change sets clearedLast: a Clear followed by an Append writes the
                // usual indented bytes, while a batch ending in Clear writes "[]".
                edited.clearedLast = change.kind == Change::Kind::Clear;
            }
            return edited;
        },
        now);
}

HistoryStore::Prepared HistoryStore::prepareWith(const std::function<Edited(QJsonArray &)> &edit,
                                                 const QDateTime &now) const
{
    Prepared prepared;
    // The folder first: one found open has what was planted in it set aside before the
    // history is read from it.
    if (!makePrivatePath(m_folder))
        return prepared;
    QJsonArray entries;
    QString reason;
    const ReadStatus status = read(entries, nullptr, &reason);
    // Unreadable is the only read failure that stops before the edit, so such a file is never
    // touched; the other failures read as empty and the edit works on that.
    if (status == ReadStatus::Unreadable)
        return prepared;
    const Edited edited = edit(entries);
    // When no change took effect, nothing is written or set aside, so a damaged file stays in
    // place until a change actually needs the path.
    if (edited.changed == 0) {
        prepared.changed_ = 0;
        return prepared;
    }
    // Setting aside comes only after the edit has changed something; if the move fails, changed_
    // stays -1 and commit() reports failure.
    if (status != ReadStatus::Ok && status != ReadStatus::Missing && !setAside(status, reason, now))
        return prepared;
    // An emptied history is the two bytes the history dialog's clear-all has always written.
    const QByteArray bytes = edited.clearedLast ? QByteArrayLiteral("[]") : fileBytes(entries);
    prepared.file_ = PrivateFileReplacement(filePath());
    // changed_ stays -1 when no bytes fit or staging fails, so commit() fails without renaming
    // anything.
    if (!bytes.isEmpty() && prepared.file_.prepare(bytes))
        prepared.changed_ = edited.changed;
    return prepared;
}

int HistoryStore::Prepared::commit()
{
    // 0 means nothing to write and -1 a failure already known; neither touches the disk.
    if (changed_ <= 0)
        return changed_;
    return file_.commit() ? changed_ : -1;
}

int HistoryStore::apply(const QVector<Change> &changes, const QDateTime &now) const
{
    return prepare(changes, now).commit();
}

bool HistoryStore::toggleFavorite(const EntryRef &entry) const
{
    // A single change either took effect or not: 0 (entry gone) and -1 (not written) both give
    // false.
    return apply({{Change::Kind::ToggleFavorite, QJsonObject(), entry}}) == 1;
}

bool HistoryStore::remove(const EntryRef &entry) const
{
    return apply({{Change::Kind::Remove, QJsonObject(), entry}}) == 1;
}

bool HistoryStore::clear() const
{
    // Clear always counts as a change, so even an empty history is rewritten as "[]".
    return apply({{Change::Kind::Clear, QJsonObject(), EntryRef()}}) == 1;
}

bool HistoryStore::append(const QString &content, const QString &imagePath, const QString &textPath,
                          const QDateTime &now)
{
    // The same now stamps the entry and names any file set aside.
    return apply({{Change::Kind::Append, makeEntry(content, imagePath, textPath, now), EntryRef()}}, now) == 1;
}

bool addHistory(const QString &content, const QString &imagePath, const QString &textPath)
{
    return HistoryStore().append(content, imagePath, textPath);
}

}  // namespace features
