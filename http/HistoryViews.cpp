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

enum class Shape { Array, Blank, NotAnArray, Unreadable };

// The history as the page reads it is passed on as it is, not parsed for each request: what
// is looked at is that it is shaped as an array, from its first and last bytes that are not
// white space. That tells the cut-off file a failed write leaves, or an object, from a
// history; it costs two reads, whatever the size. The file is left at its start.
Shape shapeOf(QFile &file)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    constexpr qint64 kPiece = 4096;
    char first = 0;
    while (!first) {
        const QByteArray piece = file.read(kPiece);
        if (file.error() != QFileDevice::NoError)
            return Shape::Unreadable;
        if (piece.isEmpty())
            return Shape::Blank;
        for (const char c : piece) {
            if (!isSpace(c)) {
                first = c;
                break;
            }
        }
    }
    char last = 0;
    for (qint64 end = file.size(); end > 0 && !last; end -= kPiece) {
        const qint64 start = qMax<qint64>(0, end - kPiece);
        if (!file.seek(start))
            return Shape::Unreadable;
        const QByteArray piece = file.read(end - start);
        if (piece.size() != end - start)
            return Shape::Unreadable;
        for (int i = piece.size() - 1; i >= 0 && !last; --i) {
            if (!isSpace(piece[i]))
                last = piece[i];
        }
    }
    if (!file.seek(0))
        return Shape::Unreadable;
    return first == '[' && last == ']' ? Shape::Array : Shape::NotAnArray;
}

} // namespace

HttpReply HistoryViews::history()
{
    auto file = std::make_shared<QFile>();
    QString reason;
    const HistoryStore::ReadStatus status = HistoryStore().open(*file, &reason);
    if (status == HistoryStore::ReadStatus::Missing)
        return {200, kJson, QByteArray("[]")};
    if (status != HistoryStore::ReadStatus::Ok)
        return historyError(reason);
    switch (shapeOf(*file)) {
    case Shape::Blank:
        return {200, kJson, QByteArray("[]")};
    case Shape::NotAnArray:
        return historyError(QStringLiteral("history.json is not a JSON array"));
    case Shape::Unreadable:
        return historyError(QStringLiteral("history.json cannot be read: %1").arg(file->errorString()));
    case Shape::Array:
        break;
    }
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
        downloadVersion_ = FileVersion();
        downloadText_.reset();
        QJsonArray entries;
        const HistoryStore::ReadStatus read = HistoryStore::readOpened(file, entries, nullptr, &reason);
        downloadError_ = read == HistoryStore::ReadStatus::Ok || read == HistoryStore::ReadStatus::Missing ? QString() : reason;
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
    // A version that is no history stays that: it is not parsed again for every request.
    if (!downloadError_.isEmpty())
        return historyError(downloadError_);
    if (!downloadText_)
        return {200, kText, QByteArray()};
    HttpReply reply(200, kText, QByteArray());
    reply.bodyFile = std::make_shared<SharedFileReader>(downloadText_);
    return reply;
}
