#include "features/TextTidy.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

namespace {

QString replaced(QString text, const QString &pattern, const QString &after)
{
    return text.replace(QRegularExpression(pattern), after);
}

// Blanks inside a line; line breaks are never taken for blanks here.
bool isBlank(uint c)
{
    return c == ' ' || c == '\t' || c == 0x3000;
}

bool isAsciiDigit(uint c)
{
    return c >= '0' && c <= '9';
}

// Characters of Chinese (and neighbouring East Asian) writing, full-width marks included: an
// ASCII mark next to one of them is punctuation of that writing.
bool isCjk(uint c)
{
    return (c >= 0x2E80 && c <= 0x2FDF)      // radicals
           || (c >= 0x3000 && c <= 0x303F)   // CJK symbols and punctuation
           || (c >= 0x3040 && c <= 0x31FF)   // kana, bopomofo, Hangul letters
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0xAC00 && c <= 0xD7AF)   // Hangul syllables
           || (c >= 0xFE30 && c <= 0xFE4F)   // vertical forms
           || (c >= 0xFF01 && c <= 0xFF60)   // full-width ASCII and brackets
           || (c >= 0x20000 && c <= 0x3FFFF);
}

uint fullWidthOf(uint c)
{
    switch (c) {
    case ',': return 0xFF0C;   // ，
    case ';': return 0xFF1B;   // ；
    case ':': return 0xFF1A;   // ：
    case '?': return 0xFF1F;   // ？
    case '!': return 0xFF01;   // ！
    case '.': return 0x3002;   // 。
    default: return 0;
    }
}

bool isFullWidthMark(uint c)
{
    return c == 0xFF0C || c == 0xFF1B || c == 0xFF1A || c == 0xFF1F || c == 0xFF01 || c == 0x3002;
}

// What a mark follows on its line: blanks skipped, and a number skipped too, so that
// "合计100." ends a Chinese sentence while "No.5" and "v2." do not. 0 at the line's start.
uint contextBefore(const QVector<uint> &out)
{
    int i = out.size() - 1;
    while (i >= 0 && isBlank(out[i]))
        --i;
    while (i >= 0 && isAsciiDigit(out[i]))
        --i;
    while (i >= 0 && isBlank(out[i]))
        --i;
    return i >= 0 && out[i] != '\n' ? out[i] : 0;
}

// What comes after the mark at i on its line, blanks skipped; 0 at the line's end.
uint contextAfter(const QVector<uint> &in, int i)
{
    int j = i + 1;
    while (j < in.size() && isBlank(in[j]))
        ++j;
    return j < in.size() && in[j] != '\n' ? in[j] : 0;
}

} // namespace

QString trimLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    return lines.join(QLatin1Char('\n'));
}

QString removeExtraBlankLines(const QString &text)
{
    return replaced(trimLines(text), QStringLiteral("\\n{3,}"), QStringLiteral("\n\n")).trimmed();
}

QString mergeIntoParagraphs(const QString &text)
{
    const QStringList parts = trimLines(text).split(QRegularExpression(QStringLiteral("\\n\\s*\\n")));
    QStringList kept;
    for (QString part : parts) {
        part = replaced(part, QStringLiteral("\\s*\\n\\s*"), QStringLiteral(" "));
        part = replaced(part, QStringLiteral("[ \\t]{2,}"), QStringLiteral(" "));
        part = part.trimmed();
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QStringLiteral("\n\n"));
}

QString breakAtPunctuation(const QString &text)
{
    // A run of marks ("？！") and the closing quote or bracket after it stay together; a mark
    // that already ends its line keeps that line break, and any blank lines after it.
    QString out = replaced(trimLines(text), QStringLiteral("([。！？；;!?]+[”’」』）)】》]*)[ \\t]*(?=[^\\n])"),
                           QStringLiteral("\\1\n"));
    return replaced(out, QStringLiteral("\\n{3,}"), QStringLiteral("\n\n")).trimmed();
}

QString tidyTableGaps(const QString &text)
{
    QStringList lines = trimLines(text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        line = replaced(line, QStringLiteral("[ \\t]{2,}"), QStringLiteral("\t"));
        line = replaced(line, QStringLiteral("\\s*[|｜]\\s*"), QStringLiteral("\t"));
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString fixChinesePunctuation(const QString &text)
{
    const QVector<uint> in = text.toUcs4();
    const int n = in.size();
    auto at = [&](int i) -> uint { return i >= 0 && i < n ? in[i] : 0; };
    QVector<uint> out;
    out.reserve(n);
    auto dropBlanksBefore = [&] {
        while (!out.isEmpty() && isBlank(out.last()))
            out.removeLast();
    };

    for (int i = 0; i < n; ++i) {
        const uint c = in[i];
        const uint wide = fullWidthOf(c);
        if (!wide) {
            if (isFullWidthMark(c))
                dropBlanksBefore();
            out.append(c);
            continue;
        }
        const bool betweenDigits = (c == '.' || c == ',' || c == ':') && isAsciiDigit(at(i - 1))
                                   && isAsciiDigit(at(i + 1));
        // Dots in a row are an ellipsis or a leader, not full stops.
        const bool dotted = c == '.' && (at(i - 1) == '.' || at(i + 1) == '.');
        if (betweenDigits || dotted || !(isCjk(contextBefore(out)) || isCjk(contextAfter(in, i)))) {
            out.append(c);
            continue;
        }
        dropBlanksBefore();
        out.append(wide);
        if (c == '.') {
            while (i + 1 < n && isBlank(in[i + 1]))
                ++i;
        }
    }
    return QString::fromUcs4(out.constData(), out.size()).trimmed();
}

QString removeSpaces(const QString &text)
{
    return replaced(text, QStringLiteral("[ \\t]+"), QString());
}

QString keepOuterLineBreaks(const QString &source, const QString &result)
{
    QString out = result;
    if (source.startsWith(QLatin1Char('\n')) && !out.startsWith(QLatin1Char('\n')))
        out.prepend(QLatin1Char('\n'));
    if (source.endsWith(QLatin1Char('\n')) && !out.endsWith(QLatin1Char('\n')))
        out.append(QLatin1Char('\n'));
    return out;
}
