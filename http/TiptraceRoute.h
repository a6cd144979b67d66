#pragma once
// The request pieces of the "/tiptrace" route; its replies are those of the command line
// (documents/TiptraceJson.h). The request body is read with a plain byte search for each
// member (not a JSON parser), exactly as clients of this route expect; every read is
// bounds-checked, so any body is safe to hand in.
#include <QByteArray>
#include <QString>

// The string value of "key": the bytes between the quotes after it, unescaped, as UTF-8 up to
// the first zero byte. fallback when the member is missing, not a string, or not closed.
QString jsonStringField(const QByteArray &body, const char *key, const QString &fallback = QString());
// The integer value of "key" (an optional "-" and digits, clamped to int); 1 when missing or
// not a number.
int jsonIntField(const QByteArray &body, const char *key);
// \" \\ \n \r \t and \uXXXX (as UTF-8); other sequences are kept as they are.
QByteArray jsonUnescape(const QByteArray &bytes);
// "x,y,w,h": exactly four comma-separated parts (a part that is no integer gives 0).
bool parseRegion(const QString &text, int &x, int &y, int &w, int &h);

