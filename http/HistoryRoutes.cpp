// "/history" and "/history-download": read-only views of the main window's history file.
#include "http/OcrHttpServer.h"

#include "features/HistoryPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

HttpReply OcrHttpServer::routeHistory() const
{
    QFile file(historyFilePath());
    const QByteArray body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("[]");
    return {200, "application/json; charset=utf-8", body};
}

HttpReply OcrHttpServer::routeHistoryDownload() const
{
    QStringList entries;
    QFile file(historyFilePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
        for (const QJsonValue &value : array) {
            const QJsonObject entry = value.toObject();
            QString content = entry.value(QStringLiteral("content")).toString();
            if (content.isEmpty())
                content = entry.value(QStringLiteral("preview")).toString();
            if (content.trimmed().isEmpty())
                continue;
            entries << QStringLiteral("[%1]\n%2").arg(entry.value(QStringLiteral("time")).toString(), content);
        }
    }
    return {200, "text/plain; charset=utf-8", entries.join(QStringLiteral("\n\n----------------\n\n")).toUtf8()};
}
