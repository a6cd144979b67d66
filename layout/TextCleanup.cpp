/*
 * Two text repairs for recognised text. fixDigitConfusions converts the text to UTF-32 code
 * points, lets the engine's look-alike rules settle them under the digit-repair policy, and
 * converts them back. cleanTableText first decides from pipe and letter counts whether a text is
 * pipe-heavy. Only then does it strip pipes line by line and tidy the blanks and empty lines left
 * behind. Blank text, text that looks like a Markdown table, and text that is not pipe-heavy come
 * back as they are.
 */
#include "layout/TextCleanup.h"

#include "engine/Lookalikes.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {

bool isAsciiDigit(QChar ch)
{
    return ch.unicode() >= '0' && ch.unicode() <= '9';
}

bool isAsciiLetter(QChar ch)
{
    const ushort u = ch.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool isPipe(QChar ch)
{
    // Both the ASCII pipe and the fullwidth vertical line count, since either may be read from a
    // table's ruling.
    return ch.unicode() == 0x007C || ch.unicode() == 0xFF5C;
}

bool isLetterOrDigit(QChar ch)
{
    const ushort u = ch.unicode();
    if (u < 0x80)
        return isAsciiLetter(ch) || isAsciiDigit(ch);
    // The CJK Unified Ideographs block, U+4E00 to U+9FFF, counts as letters without a Unicode
    // table lookup.
    if (u >= 0x4E00 && u <= 0x9FFF)
        return true;
    return ch.isLetterOrNumber();
}

}  // namespace

QString fixDigitConfusions(const QString &text)
{
    std::u32string chars = text.toStdU32String();
    settleLookalikes(chars, LookalikePolicy::DigitRepair);
    return QString::fromStdU32String(chars);
}

QString cleanTableText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return text;

    static const QRegularExpression markdownTable(
        QStringLiteral("(?m)^\\s*\\|.+\\|\\s*$[\\r\\n]+^\\s*\\|[\\s:\\-|]+ \\|\\s*$"));
    if (markdownTable.match(text).hasMatch())
        return text;

    int pipes = 0;
    int letters = 0;
    for (const QChar ch : text) {
        if (isPipe(ch))
            ++pipes;
        else if (isLetterOrDigit(ch))
            ++letters;
    }

    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n|\\r"));
    const QStringList lines = text.split(lineBreak);
    int pipeHeavyLines = 0;
    for (const QString &line : lines) {
        int linePipes = 0;
        int lineLetters = 0;
        for (const QChar ch : line) {
            if (isPipe(ch))
                ++linePipes;
            else if (isLetterOrDigit(ch))
                ++lineLetters;
        }
        if (linePipes >= 4 && linePipes > lineLetters)
            ++pipeHeavyLines;
    }
    // Two lines must each hold at least 4 pipes and more pipes than letters, and the whole text
    // needs max(12, letters/4) pipes. For example, 100 letters need 25 pipes, while 20 letters
    // still need 12.
    if (pipeHeavyLines < 2 || pipes < std::max(12, letters / 4))
        return text;

    static const QRegularExpression pipeRun(QStringLiteral("[|\\x{FF5C}]{2,}"));
    static const QRegularExpression lonePipe(QStringLiteral("(^|\\s)[|\\x{FF5C}](?=\\s|$)"));
    static const QRegularExpression blankRun(QStringLiteral("[ \\t]{2,}"));
    QStringList cleaned;
    for (QString line : lines) {
        // The order matters. Runs of two or more pipes become a blank first, then single pipes
        // standing between blanks or line edges, then blank runs collapse. A pipe touching a word,
        // as in "a|b", stays.
        line.replace(pipeRun, QStringLiteral(" "));
        line.replace(lonePipe, QStringLiteral(" "));
        line.replace(blankRun, QStringLiteral(" "));
        line = line.trimmed();
        if (line.size() == 1 && isPipe(line.at(0)))
            continue;
        cleaned.append(line);
    }
    static const QRegularExpression blankLines(QStringLiteral("\\n{3,}"));
    // Emptied lines stay as empty entries. Three or more newlines collapse to two, so at most one
    // blank line remains between pieces.
    return cleaned.join(QLatin1Char('\n')).replace(blankLines, QStringLiteral("\n\n")).trimmed();
}
