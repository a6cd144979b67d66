#pragma once
// A white PNG of any size written row by row, so a picture of 20000 x 20000 pixels (50 KB on
// disk at one bit per pixel) costs the test no memory of that size.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

// rgb: 8-bit RGB, else 1-bit grey. False when the file could not be written.
inline bool writeBlankPng(const QString &file, quint32 width, quint32 height, bool rgb)
{
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type, 4) + data;
        return be32(quint32(data.size())) + body +
               be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    };
    QByteArray header = be32(width) + be32(height);
    header += char(rgb ? 8 : 1);
    header += char(rgb ? 2 : 0);
    header += QByteArray(3, '\0');

    const QByteArray row = QByteArray(1, '\0') + QByteArray(int(rgb ? width * 3 : (width + 7) / 8), '\xff');
    QByteArray idat;
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        return false;
    QByteArray buffer(1 << 16, '\0');
    const auto pump = [&](int flush) {
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            idat.append(buffer.constData(), buffer.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    };
    for (quint32 y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);

    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("\x89PNG\r\n\x1a\n");
    f.write(chunk("IHDR", header));
    f.write(chunk("IDAT", idat));
    f.write(chunk("IEND", {}));
    return f.flush();
}
