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

} // namespace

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
    for (size_t i = 0; i < parts_.size(); ++i) {
        const Part &p = parts_[i];
        if (i > 0)
            json += ',';
        json += "{\"file\":";
        appendAsciiJsonString(json, p.file);
        if (p.page > 0)
            json += ",\"page\":" + QByteArray::number(p.page);
        json += ",\"msg\":";
        appendAsciiJsonString(json, p.why);
        json += '}';
    }
    json += ']';
    return "X-Unread-Parts: " + json + "\r\nAccess-Control-Expose-Headers: X-Unread-Parts\r\n";
}
