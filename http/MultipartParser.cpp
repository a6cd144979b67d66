#include "http/MultipartParser.h"

std::string tooManyPartsMessage()
{
    return "too many files in one upload (limit " + std::to_string(kMaxMultipartParts) + ")";
}

QVector<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &contentType, int maxParts)
{
    QVector<MultipartPart> parts;
    const int b = contentType.indexOf("boundary=");
    if (b < 0)
        return parts;
    QByteArray boundary = contentType.mid(b + 9).trimmed();
    if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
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

        const QByteArray header = body.mid(start, headerEnd - start);
        MultipartPart part;
        const int fn = header.indexOf("filename=");
        if (fn >= 0 && fn + 9 < header.size() && header.at(fn + 9) == '"') {
            const int close = header.indexOf('"', fn + 10);
            if (close >= 0)
                part.name = header.mid(fn + 10, close - (fn + 10));
        }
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
