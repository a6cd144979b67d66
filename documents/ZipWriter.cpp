#include "documents/ZipWriter.h"

#include "platform/FileWriting.h"

#include <array>

namespace {

constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kMaxEntries = 0xFFFF;
// 0xFFFFFFFF itself means "see the ZIP64 record" to readers, so it is not a usable value.
constexpr qint64 kMax32 = 0xFFFFFFFEll;

void put16(QByteArray &out, quint32 v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            t[n] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

quint32 zipCrc32(const QByteArray &data)
{
    const std::array<quint32, 256> &table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ static_cast<quint8>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

qint64 storedZipSize(const QVector<QPair<qint64, qint64>> &nameAndContentSizes)
{
    if (nameAndContentSizes.size() > kMaxEntries)
        return -1;
    qint64 local = 0;
    qint64 directory = 0;
    for (const auto &e : nameAndContentSizes) {
        if (e.first > 0xFFFF || e.second > kMax32)
            return -1;
        if (local > kMax32)  // this entry's local header offset
            return -1;
        local += kLocalHeaderSize + e.first + e.second;
        directory += kCentralHeaderSize + e.first;
    }
    if (local > kMax32 || directory > kMax32)
        return -1;
    return local + directory + kEndRecordSize;
}

bool writeStoredZip(const QString &path, const QVector<QPair<QString, QByteArray>> &entries)
{
    QVector<QByteArray> names;
    QVector<QPair<qint64, qint64>> sizes;
    names.reserve(entries.size());
    sizes.reserve(entries.size());
    for (const auto &e : entries) {
        names.append(e.first.toUtf8());
        sizes.append({names.last().size(), e.second.size()});
    }
    if (storedZipSize(sizes) < 0)
        return false;

    // The contents go straight to the file; only headers are assembled in memory, so the
    // archive may be larger than one byte array can hold.
    ReplacingFile file(path);
    if (!file.open())
        return false;
    QByteArray directory;
    quint32 offset = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QByteArray &name = names.at(i);
        const QByteArray &content = entries.at(i).second;
        const quint32 crc = zipCrc32(content);
        const quint32 size = static_cast<quint32>(content.size());

        QByteArray local;
        local.reserve(static_cast<int>(kLocalHeaderSize) + name.size());
        local.append("PK\x03\x04", 4);
        put16(local, 20);      // version needed to extract
        put16(local, 0x0800);  // names are UTF-8
        put16(local, 0);       // stored
        put16(local, 0);       // time
        put16(local, 0);       // date
        put32(local, crc);
        put32(local, size);
        put32(local, size);
        put16(local, static_cast<quint32>(name.size()));
        put16(local, 0);  // extra field length
        local.append(name);
        if (!file.write(local) || !file.write(content))
            return false;  // the temporary file goes; the old one stays

        directory.append("PK\x01\x02", 4);
        put16(directory, 20);  // made by: version 2.0, host 0
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<quint32>(name.size()));
        put16(directory, 0);  // extra field length
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk number start
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory.append(name);

        offset += static_cast<quint32>(local.size() + content.size());
    }

    QByteArray end;
    end.append("PK\x05\x06", 4);
    put16(end, 0);  // this disk
    put16(end, 0);  // disk of the central directory
    put16(end, static_cast<quint32>(entries.size()));
    put16(end, static_cast<quint32>(entries.size()));
    put32(end, static_cast<quint32>(directory.size()));
    put32(end, offset);
    put16(end, 0);  // comment length
    if (!file.write(directory) || !file.write(end))
        return false;
    return file.commit();
}

QString xmlEscape(QString text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar ch : qAsConst(text)) {
        const ushort u = ch.unicode();
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        case 0xFFFE:
        case 0xFFFF:
            break;
        default:
            // XML 1.0 admits no other control character, not even as a character reference.
            if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
                break;
            out += ch;
        }
    }
    return out;
}
