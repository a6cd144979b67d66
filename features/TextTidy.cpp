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
    return (c >= 0x2E80 && c <= 0x2FDF)     // radicals
           || (c >= 0x3000 && c <= 0x303F)  // CJK symbols and punctuation
           || (c >= 0x3040 && c <= 0x31FF)  // kana, bopomofo, Hangul letters
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xAC00 && c <= 0xD7AF)     // Hangul syllables
           || (c >= 0xFE30 && c <= 0xFE4F)  // vertical forms
           || (c >= 0xFF01 && c <= 0xFF60)  // full-width ASCII and brackets
           || (c >= 0x20000 && c <= 0x3FFFF);
}

uint fullWidthOf(uint c)
{
    switch (c) {
    case ',':
        return 0xFF0C;  // ，
    case ';':
        return 0xFF1B;  // ；
    case ':':
        return 0xFF1A;  // ：
    case '?':
        return 0xFF1F;  // ？
    case '!':
        return 0xFF01;  // ！
    case '.':
        return 0x3002;  // 。
    default:
        return 0;
    }
}

bool isFullWidthMark(uint c)
{
    return c == 0xFF0C || c == 0xFF1B || c == 0xFF1A || c == 0xFF1F || c == 0xFF01 || c == 0x3002;
}

// What a mark follows on its line: blanks skipped, and a number skipped too, so that
// "合计100." ends a Chinese sentence while "No.5" and "v2." do not; an address or file name
// (kept) is looked past as well, so that "见报告.docx." and "访问https://a.org." end one too.
// 0 at the line's start.
uint contextBefore(const QVector<uint> &out, const QVector<bool> &kept)
{
    int i = out.size() - 1;
    while (i >= 0 && isBlank(out[i]))
        --i;
    while (i >= 0 && kept[i])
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

// Addresses, paths and file names keep their ASCII marks, Chinese in them or not:
// "https://example.org/wiki/中文.html", "D:\资料\报告.docx", "报告.docx". A token is a run of
// characters other than blanks, quotes, brackets and full-width marks; an ASCII mark inside
// it belongs to it only when a Latin letter, a digit or a path character follows at once, so
// the comma in "见https://a.org/x,请" and the full stop after "报告.docx." stay the sentence's.
const QRegularExpression &protectedTokens()
{
    static const QString nameChar = QStringLiteral("[^\\s.,;:!?，。；：？！、“”‘’\"'<>（）()【】《》「」『』\\[\\]{}]");
    static const QString body =
        QStringLiteral("(?:") + nameChar + QStringLiteral("|[.,;:!?]+(?=[A-Za-z0-9/\\\\_~%#&=+@\\-]))");
    static const QRegularExpression re(
        // a web address: a scheme, or "www."
        QStringLiteral("(?:\\b[A-Za-z][A-Za-z0-9+.\\-]*://|\\bwww\\.)") + body +
        QStringLiteral("*")
        // a path: a drive, or a slash that starts a token ("/", "~/", "./", "..\")
        +
        QStringLiteral("|(?:(?<![A-Za-z0-9])[A-Za-z]:[\\\\/]|(?<![^\\s\"'“‘(（【《「『<:：=])(?:~|\\.{1,2})?[/\\\\])") +
        body +
        QStringLiteral("+")
        // a file name's extension: Latin letters and digits, at least one letter, right after
        // a dot that follows a character of the name
        + QStringLiteral("|(?<=") + nameChar +
        QStringLiteral(")\\.(?=[A-Za-z0-9]*[A-Za-z])[A-Za-z0-9]{1,8}(?![A-Za-z0-9])"));
    return re;
}

// For every code point of text: whether it lies in an address, path or file name.
QVector<bool> protectedCodePoints(const QString &text)
{
    // UTF-16 positions of the matches to code point positions.
    QVector<int> codePointAt(text.size() + 1);
    int cp = 0;
    for (int i = 0; i < text.size(); ++i) {
        codePointAt[i] = cp;
        if (!(text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()))
            ++cp;
    }
    codePointAt[text.size()] = cp;
    QVector<bool> inside(cp, false);
    for (auto it = protectedTokens().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        for (int i = codePointAt[m.capturedStart()]; i < codePointAt[m.capturedEnd()]; ++i)
            inside[i] = true;
    }
    return inside;
}

}  // namespace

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
    const QVector<bool> kept = protectedCodePoints(text);
    const int n = in.size();
    auto at = [&](int i) -> uint { return i >= 0 && i < n ? in[i] : 0; };
    QVector<uint> out;
    QVector<bool> outKept;  // per character of out: part of an address, path or file name
    out.reserve(n);
    outKept.reserve(n);
    auto dropBlanksBefore = [&] {
        while (!out.isEmpty() && isBlank(out.last())) {
            out.removeLast();
            outKept.removeLast();
        }
    };
    auto append = [&](uint c, bool inToken) {
        out.append(c);
        outKept.append(inToken);
    };

    for (int i = 0; i < n; ++i) {
        const uint c = in[i];
        const uint wide = kept[i] ? 0 : fullWidthOf(c);
        if (!wide) {
            if (isFullWidthMark(c))
                dropBlanksBefore();
            append(c, kept[i]);
            continue;
        }
        const bool betweenDigits =
            (c == '.' || c == ',' || c == ':') && isAsciiDigit(at(i - 1)) && isAsciiDigit(at(i + 1));
        // Dots in a row are an ellipsis or a leader, not full stops.
        const bool dotted = c == '.' && (at(i - 1) == '.' || at(i + 1) == '.');
        if (betweenDigits || dotted || !(isCjk(contextBefore(out, outKept)) || isCjk(contextAfter(in, i)))) {
            append(c, false);
            continue;
        }
        dropBlanksBefore();
        append(wide, false);
        if (c == '.') {
            while (i + 1 < n && isBlank(in[i + 1]))
                ++i;
        }
    }
    // No trim: the first line's indent and the final line break are the user's.
    return QString::fromUcs4(out.constData(), out.size());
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
