#include "http/UnreadParts.h"

#include <QDebug>
#include <QString>

namespace {

// A JSON string in ASCII: quotes, backslashes and controls escaped as JSON wants them,
// everything beyond ASCII as \u escapes of its UTF-16 units.
void appendAsciiJsonString(QByteArray &out, const std::string &text)
{
    out += '"';
    const QString s = QString::fromStdString(text);
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        }
    }
    out += '"';
}

}  // namespace

void UnreadParts::add(const std::string &file, int page, const std::string &why)
{
    if (page > 0)
        qDebug().noquote() << QStringLiteral("[http] unread part %1, page %2: %3")
                                  .arg(QString::fromStdString(file))
                                  .arg(page)
                                  .arg(QString::fromStdString(why));
    else
        qDebug().noquote() << QStringLiteral("[http] unread part %1: %2")
                                  .arg(QString::fromStdString(file), QString::fromStdString(why));
    parts_.push_back({file, page, why});
}

QByteArray UnreadParts::headers() const
{
    if (parts_.empty())
        return QByteArray();
    QByteArray json = "[";
    size_t written = 0;
    for (const Part &p : parts_) {
        QByteArray entry = "{\"file\":";
        appendAsciiJsonString(entry, p.file);
        if (p.page > 0)
            entry += ",\"page\":" + QByteArray::number(p.page);
        entry += ",\"msg\":";
        appendAsciiJsonString(entry, p.why);
        entry += '}';
        // The comma before it and the closing bracket must fit too.
        if (json.size() + 1 + entry.size() + 1 > kMaxHeaderBytes)
            break;
        if (written > 0)
            json += ',';
        json += entry;
        ++written;
    }
    json += ']';
    QByteArray lines = "X-Unread-Parts: " + json + "\r\n";
    if (written < parts_.size()) {
        lines += "X-Unread-Parts-Omitted: " + QByteArray::number(qulonglong(parts_.size() - written)) + "\r\n";
        return lines + "Access-Control-Expose-Headers: X-Unread-Parts, X-Unread-Parts-Omitted\r\n";
    }
    return lines + "Access-Control-Expose-Headers: X-Unread-Parts\r\n";
}
