#pragma once
#include <QByteArray>
#include <QString>
#include <string>

// File names are bytes, and nothing makes them UTF-8: a name written under another locale
// (café as Latin-1: "caf\xe9") is as valid as any. Qt turns such bytes into U+FFFD, which
// names no file, and its folder listings leave those names out. These conversions keep every
// byte.
//
// In a QString, each byte that is not part of a valid UTF-8 sequence is held as the lone
// surrogate U+DC80..U+DCFF (the byte's value plus 0xDC00), the way Python keeps such names.
// Valid UTF-8 never decodes to a lone surrogate, so the bytes come back exactly. Such strings
// are for this program's own file calls: Qt's file classes cannot spell them.
QString decodeFileName(const QByteArray &bytes);
QByteArray encodeFileName(const QString &name);

// The name as a person or a JSON reader sees it: UTF-8 text in which a byte that is not
// UTF-8 reads \xNN (two lower-case hex digits) and a backslash reads \\, so that the text maps
// back to the bytes without doubt ("caf\xe9.png" for the Latin-1 name above). A name that is
// UTF-8 and holds no backslash is shown as it is.
std::string shownFileName(const QString &name);
// The inverse; a backslash that starts neither form stands for itself.
QString fileNameFromShown(const std::string &shown);

// The absolute, cleaned form of a name, relative names taken from the current folder, whose
// own name need not be UTF-8 either.
QString absoluteFileName(const QString &name);
