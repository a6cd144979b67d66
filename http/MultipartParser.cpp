#include "http/MultipartParser.h"

#include <QHash>
#include <QList>
#include <QString>

namespace {

// The parameters of a header value ("form-data; name=\"file\"; filename=\"a.png\""), names
// lower-cased, values unquoted. Semicolons inside quotes belong to the value; inside quotes a
// backslash escapes a quote or a backslash and stands for itself before anything else (a
// Windows path sent as it is keeps its separators).
QHash<QByteArray, QByteArray> headerParameters(const QByteArray &value)
{
    QHash<QByteArray, QByteArray> parameters;
    // The leading type ("multipart/form-data", "form-data") has no '=' and is passed over.
    for (int i = 0; i >= 0 && i < value.size();) {
        if (value[i] == ';')
            ++i;
        const int equals = value.indexOf('=', i);
        const int nextSemicolon = value.indexOf(';', i);
        if (equals < 0 || (nextSemicolon >= 0 && nextSemicolon < equals)) {
            i = nextSemicolon;
            continue;
        }
        const QByteArray name = value.mid(i, equals - i).trimmed().toLower();
        int j = equals + 1;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\t'))
            ++j;
        QByteArray text;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                if (value[j] == '\\' && j + 1 < value.size() && (value[j + 1] == '"' || value[j + 1] == '\\'))
                    ++j;
                text += value[j];
            }
            i = value.indexOf(';', j);
        } else {
            const int end = value.indexOf(';', j);
            text = value.mid(j, end < 0 ? -1 : end - j).trimmed();
            i = end;
        }
        if (!name.isEmpty() && !parameters.contains(name))
            parameters.insert(name, text);
    }
    return parameters;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// filename*=charset'language'percent-encoded (RFC 5987): the name's bytes, as UTF-8 where the
// charset says Latin-1. Empty when the value is not of that form.
QByteArray extendedName(const QByteArray &value)
{
    const int first = value.indexOf('\'');
    const int second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return QByteArray();
    const QByteArray charset = value.left(first).trimmed().toLower();
    const QByteArray encoded = value.mid(second + 1);
    QByteArray bytes;
    for (int i = 0; i < encoded.size(); ++i) {
        const int high = encoded[i] == '%' && i + 2 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
        const int low = high < 0 ? -1 : hexValue(encoded[i + 2]);
        if (low < 0) {
            bytes += encoded[i];
            continue;
        }
        bytes += char(high * 16 + low);
        i += 2;
    }
    if (charset == "iso-8859-1" || charset == "latin1")
        return QString::fromLatin1(bytes).toUtf8();
    return bytes;
}

// The name as sent, whole, as UTF-8 text, since it goes into JSON documents and headers.
// (QString::fromUtf8 of a QByteArray alone would stop at a zero byte.)
QByteArray shownName(const QByteArray &sent)
{
    return QString::fromUtf8(sent.constData(), sent.size()).toUtf8();
}

// The Content-Disposition value among a part's header lines.
QByteArray dispositionOf(const QByteArray &header)
{
    for (const QByteArray &line : header.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-disposition")
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

}  // namespace

std::string tooManyPartsMessage()
{
    return "too many files in one upload (limit " + std::to_string(kMaxMultipartParts) + ")";
}

QVector<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &contentType, int maxParts)
{
    QVector<MultipartPart> parts;
    const QByteArray boundary = headerParameters(contentType).value("boundary");
    // An empty boundary would match everywhere and never advance usefully.
    if (boundary.isEmpty())
        return parts;

    const QByteArray delimiter = "--" + boundary;
    const QByteArray separator = "\r\n--" + boundary;
    int start = body.indexOf(delimiter);
    while (start >= 0) {
        const int headerEnd = body.indexOf("\r\n\r\n", start);
        if (headerEnd < 0)
            break;
        const int dataStart = headerEnd + 4;
        const int dataEnd = body.indexOf(separator, dataStart);
        if (dataEnd < 0)
            break;

        const QHash<QByteArray, QByteArray> disposition =
            headerParameters(dispositionOf(body.mid(start, headerEnd - start)));
        MultipartPart part;
        const QByteArray extended = extendedName(disposition.value("filename*"));
        part.name = shownName(extended.isEmpty() ? disposition.value("filename") : extended);
        if (part.name.isEmpty())
            part.name = "file" + QByteArray::number(parts.size() + 1);
        part.data = body.mid(dataStart, dataEnd - dataStart);
        parts.append(std::move(part));
        if (maxParts >= 0 && parts.size() > maxParts)
            break;
        start = body.indexOf(delimiter, start + delimiter.size());
    }
    return parts;
}
