#pragma once
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// A minimal ZIP writer for the office packages: every entry stored uncompressed, names in
// UTF-8 (flag bit 11), no timestamps, no extra fields, no ZIP64.

// Writes the archive atomically: the file at path is replaced only when every byte was
// written; on any failure an earlier file stays as it was and the result is false. Entries
// or sizes beyond what the stored format can count (65,535 entries, 4 GiB) give false.
bool writeStoredZip(const QString &path, const QVector<QPair<QString, QByteArray>> &entries);

// The archive's size for entries with these UTF-8 name lengths and content sizes, or -1 when
// the format's 16-bit counts and 32-bit sizes and offsets cannot describe it.
qint64 storedZipSize(const QVector<QPair<qint64, qint64>> &nameAndContentSizes);

// CRC-32 as ZIP uses it (reflected polynomial 0xEDB88320).
quint32 zipCrc32(const QByteArray &data);

// Text made safe for XML character data and attribute values: the five markup characters
// become entities, and characters XML 1.0 forbids (controls other than tab, line feed and
// carriage return; U+FFFE, U+FFFF) are dropped, so Excel and Word never refuse the file.
QString xmlEscape(QString text);
