#include "http/HistoryViews.h"

#include "documents/ResultJson.h"
#include "features/HistoryStore.h"
#include "features/HistoryWriter.h"
#include "http/ReplyBody.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

using features::HistoryStore;

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kText = "text/plain; charset=utf-8";

// Up to this size a view is held in memory and sent as it is; larger ones wait in files that
// all their readers share.
constexpr qint64 kInMemoryView = 64 * 1024;

// A history file the store cannot use is answered as an error that says why, never passed
// on as if it were the history.
HttpReply historyError(const QString &reason)
{
    return {500, kJson, QByteArray::fromStdString(buildErrorJson(reason.toStdString()))};
}

// Qt's parser lets raw control characters (a NUL, a tab) through inside strings, which JSON
// does not allow and a browser's parser refuses. The bytes have passed that parser already,
// so their strings are well formed: only what lies inside them is looked at.
bool controlInsideString(const QByteArray &json)
{
    bool inString = false;
    bool escaped = false;
    for (const char ch : json) {
        const uchar c = uchar(ch);
        if (!inString) {
            inString = c == '"';
        } else if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            inString = false;
        } else if (c < 0x20) {
            return true;
        }
    }
    return false;
}

// Written an entry at a time: the text is as large as the history's contents.
void writeDownloadText(const QJsonArray &entries, ReplyBody &text)
{
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        QString content = entry.value(QStringLiteral("content")).toString();
        if (content.isEmpty())
            content = entry.value(QStringLiteral("preview")).toString();
        if (content.trimmed().isEmpty())
            continue;
        if (text.size() > 0)
            text.append(QByteArrayLiteral("\n\n----------------\n\n"));
        text.append(QStringLiteral("[%1]\n%2").arg(entry.value(QStringLiteral("time")).toString(), content).toUtf8());
    }
}

}  // namespace

HistoryViews::HistoryViews(std::shared_ptr<ReplyDiskBudget> disk) : disk_(std::move(disk)) {}

HttpReply HistoryViews::View::reply(const QByteArray &contentType) const
{
    HttpReply r(200, contentType, bytes);
    if (file.file)
        r.bodyFile = file.reader();
    return r;
}

HttpReply HistoryViews::history()
{
    return answer(&Snapshot::json, kJson, QByteArrayLiteral("[]"));
}

HttpReply HistoryViews::download()
{
    return answer(&Snapshot::text, kText, QByteArray());
}

HttpReply HistoryViews::answer(View Snapshot::*view, const QByteArray &contentType, const QByteArray &none)
{
    const std::shared_ptr<const Snapshot> snapshot = current();
    if (!snapshot)
        return repliesWaitingReply();
    if (!snapshot->error.isEmpty())
        return historyError(snapshot->error);
    if (snapshot->missing)
        return {200, contentType, none};
    return ((*snapshot).*view).reply(contentType);
}

std::shared_ptr<const HistoryViews::Snapshot> HistoryViews::current()
{
    // On a builder thread: the wait costs the serving thread nothing.
    if (writer_)
        writer_->waitUntilWritten();
    std::lock_guard<std::mutex> lock(mutex_);
    QFile file;
    QString reason;
    const HistoryStore::ReadStatus status = HistoryStore().open(file, &reason);
    if (status != HistoryStore::ReadStatus::Ok) {
        // Nothing was read: the answer costs nothing to make again.
        auto snapshot = std::make_shared<Snapshot>();
        snapshot->missing = status == HistoryStore::ReadStatus::Missing;
        if (!snapshot->missing)
            snapshot->error = reason;
        return snapshot;
    }
    // Taken before the file is read: should it be written to meanwhile, what was read is
    // newer than the version it is kept under, and the next request reads it again.
    const FileVersion version = fileVersion(file);
    if (snapshot_ && version.size >= 0 && snapshot_->version == version)
        return snapshot_;
    snapshot_.reset();
    try {
        std::shared_ptr<const Snapshot> made = make(version, file);
        if (version.size >= 0)
            snapshot_ = made;
        return made;
    } catch (const ReplyRefused &) {
        return nullptr;
    }
}

std::shared_ptr<const HistoryViews::Snapshot> HistoryViews::make(const FileVersion &version, QFile &file)
{
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->version = version;
    QJsonArray entries;
    QByteArray bytes;
    QString reason;
    const HistoryStore::ReadStatus read = HistoryStore::readOpened(file, entries, &bytes, &reason);
    if (read == HistoryStore::ReadStatus::Missing) {
        snapshot->missing = true;
        return snapshot;
    }
    if (read != HistoryStore::ReadStatus::Ok) {
        snapshot->error = reason;
        return snapshot;
    }
    if (controlInsideString(bytes)) {
        snapshot->error = QStringLiteral("history.json is not a JSON array");
        return snapshot;
    }
    // The store reads a history that starts with a byte-order mark; JSON sent over the
    // network carries none, and many parsers refuse one.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    ReplyBody json(claim());
    json.append(bytes);
    bytes = QByteArray();
    snapshot->json = store(json);
    ReplyBody text(claim());
    writeDownloadText(entries, text);
    snapshot->text = store(text);
    return snapshot;
}

ReplyDiskBudget::Claim HistoryViews::claim() const
{
    return disk_ ? disk_->claim(QByteArray()) : ReplyDiskBudget::Claim();
}

HistoryViews::View HistoryViews::store(ReplyBody &body)
{
    View view;
    if (body.size() <= kInMemoryView)
        view.bytes = body.takeReply(200, QByteArray()).body;
    else
        view.file = body.takeFile();
    return view;
}
