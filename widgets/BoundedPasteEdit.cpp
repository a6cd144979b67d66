#include "widgets/BoundedPasteEdit.h"

#include <algorithm>

#include <QMimeData>
#include <QTextBoundaryFinder>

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

int longestUnbrokenRun(const QString &text)
{
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    int longest = 0;
    int from = 0;
    // A run ends with the blanks a line breaks after; they are not laid out at the line's end.
    const auto measure = [&](int to) {
        int end = to;
        while (end > from && text.at(end - 1).isSpace())
            --end;
        longest = std::max(longest, end - from);
        from = to;
    };
    while (breaks.toNextBoundary() >= 0)
        measure(breaks.position());
    measure(int(text.size()));
    return longest;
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
        // What a paste inserts is its text, rich or plain.
        if (source->hasText() && longestUnbrokenRun(source->text()) > kMaxUnbrokenRun) {
            emit pasteRefused(Refusal::UnbrokenRun);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}
