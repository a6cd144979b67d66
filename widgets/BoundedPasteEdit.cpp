#include "widgets/BoundedPasteEdit.h"

#include <algorithm>

#include <QMimeData>

bool utf8LongerThan(const QString &text, qint64 limit)
{
    // At least one byte a UTF-16 unit, at most three.
    if (text.size() > limit)
        return true;
    if (qint64(text.size()) * 3 <= limit)
        return false;
    qint64 bytes = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A surrogate is half of a four-byte character: two bytes each.
        bytes += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3;
        if (bytes > limit)
            return true;
    }
    return false;
}

int longestLine(const QString &text)
{
    int longest = 0;
    int from = 0;
    for (int at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), from)) {
        longest = std::max(longest, at - from);
        from = at + 1;
    }
    return std::max(longest, int(text.size()) - from);
}

void BoundedPasteEdit::insertFromMimeData(const QMimeData *source)
{
    if (source && !isReadOnly()) {
        const bool rich = acceptRichText() && source->hasHtml();
        if ((rich && utf8LongerThan(source->html(), kMaxPastedBytes)) ||
            (source->hasText() && utf8LongerThan(source->text(), kMaxPastedBytes))) {
            emit pasteRefused(Refusal::TooLarge);
            return;
        }
        // What a paste lays out is its text, rich or plain.
        if (source->hasText() && longestLine(source->text()) > kMaxLineLength) {
            emit pasteRefused(Refusal::LongLine);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}
