// "/history" and "/history-download": read-only views of the main window's history file.
#include "http/OcrHttpServer.h"

#include "documents/ResultJson.h"
#include "features/HistoryStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace {

using features::HistoryStore;

// A history file the store cannot use is answered as an error that says why, never passed
// on as if it were the history.
HttpReply historyError(const QString &reason)
{
    return {500, "application/json; charset=utf-8", QByteArray::fromStdString(buildErrorJson(reason.toStdString()))};
}

} // namespace

HttpReply OcrHttpServer::routeHistory() const
{
    QJsonArray entries;
    QByteArray bytes;
    QString reason;
    switch (HistoryStore().read(entries, &bytes, &reason)) {
    case HistoryStore::ReadStatus::Ok:
        return {200, "application/json; charset=utf-8", bytes};
    case HistoryStore::ReadStatus::Missing:
        return {200, "application/json; charset=utf-8", QByteArray("[]")};
    default:
        return historyError(reason);
    }
}

HttpReply OcrHttpServer::routeHistoryDownload() const
{
    QJsonArray array;
    QString reason;
    const HistoryStore::ReadStatus status = HistoryStore().read(array, nullptr, &reason);
    if (status != HistoryStore::ReadStatus::Ok && status != HistoryStore::ReadStatus::Missing)
        return historyError(reason);
    QStringList entries;
    for (const QJsonValue &value : qAsConst(array)) {
        const QJsonObject entry = value.toObject();
        QString content = entry.value(QStringLiteral("content")).toString();
        if (content.isEmpty())
            content = entry.value(QStringLiteral("preview")).toString();
        if (content.trimmed().isEmpty())
            continue;
        entries << QStringLiteral("[%1]\n%2").arg(entry.value(QStringLiteral("time")).toString(), content);
    }
    return {200, "text/plain; charset=utf-8", entries.join(QStringLiteral("\n\n----------------\n\n")).toUtf8()};
}
