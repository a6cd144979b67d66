#include "http/HistoryViews.h"

#include "documents/ResultJson.h"
#include "features/HistoryStore.h"
#include "http/ReplyBody.h"
#include "http/SharedFileReader.h"

#include <QFile>
#include <QFileDevice>
#include <QJsonArray>
#include <QJsonObject>

namespace {

using features::HistoryStore;

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kText = "text/plain; charset=utf-8";

// A history file the store cannot use is answered as an error that says why, never passed
// on as if it were the history.
HttpReply historyError(const QString &reason)
{
    return {500, kJson, QByteArray::fromStdString(buildErrorJson(reason.toStdString()))};
}

} // namespace

void HistoryViews::check(QFile &file, const FileVersion &version, QJsonArray *entries)
{
    QJsonArray read;
    QString reason;
    const HistoryStore::ReadStatus status = HistoryStore::readOpened(file, read, nullptr, &reason);
    checked_ = Checked();
    checked_.version = version;
    checked_.usable = status == HistoryStore::ReadStatus::Ok || status == HistoryStore::ReadStatus::Missing;
    checked_.blank = status == HistoryStore::ReadStatus::Missing;
    checked_.reason = reason;
    if (entries)
        *entries = std::move(read);
}

HttpReply HistoryViews::history()
{
    auto file = std::make_shared<QFile>();
    QString reason;
    const HistoryStore::ReadStatus status = HistoryStore().open(*file, &reason);
    if (status == HistoryStore::ReadStatus::Missing)
        return {200, kJson, QByteArray("[]")};
    if (status != HistoryStore::ReadStatus::Ok)
        return historyError(reason);
    const FileVersion version = fileVersion(*file);
    if (version.size < 0 || version != checked_.version)
        check(*file, version, nullptr);
    if (!checked_.usable)
        return historyError(checked_.reason);
    if (checked_.blank)
        return {200, kJson, QByteArray("[]")};
    if (!file->seek(0))
        return historyError(QStringLiteral("history.json cannot be read: %1").arg(file->errorString()));
    HttpReply reply(200, kJson, QByteArray());
    reply.bodyFile = std::move(file);
    return reply;
}

HttpReply HistoryViews::download()
{
    QFile file;
    QString reason;
    const HistoryStore::ReadStatus status = HistoryStore().open(file, &reason);
    if (status == HistoryStore::ReadStatus::Missing)
        return {200, kText, QByteArray()};
    if (status != HistoryStore::ReadStatus::Ok)
        return historyError(reason);
    const FileVersion version = fileVersion(file);
    if (version.size < 0 || version != downloadVersion_) {
        if (version.size >= 0 && version == checked_.version && !checked_.usable)
            return historyError(checked_.reason);
        QJsonArray entries;
        check(file, version, &entries);
        if (!checked_.usable)
            return historyError(checked_.reason);
        // Written an entry at a time: the text is as large as the history's contents.
        ReplyBody text;
        bool first = true;
        for (const QJsonValue &value : qAsConst(entries)) {
            const QJsonObject entry = value.toObject();
            QString content = entry.value(QStringLiteral("content")).toString();
            if (content.isEmpty())
                content = entry.value(QStringLiteral("preview")).toString();
            if (content.trimmed().isEmpty())
                continue;
            if (!first)
                text.append(QByteArrayLiteral("\n\n----------------\n\n"));
            first = false;
            text.append(QStringLiteral("[%1]\n%2").arg(entry.value(QStringLiteral("time")).toString(), content).toUtf8());
        }
        downloadText_ = text.size() > 0 ? text.takeFile() : nullptr;
        downloadVersion_ = version;
    }
    if (!downloadText_)
        return {200, kText, QByteArray()};
    HttpReply reply(200, kText, QByteArray());
    reply.bodyFile = std::make_shared<SharedFileReader>(downloadText_);
    return reply;
}
