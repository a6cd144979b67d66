#include "layout/TextCleanup.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>
#include <algorithm>

namespace {

char confusedDigit(QChar ch)
{
    switch (ch.unicode()) {
    case 'O': case 'o': return '0';
    case 'I': case 'l': case 'L': return '1';
    case 'Z': case 'z': return '2';
    case 'S': case 's': return '5';
    case 'B': case 'b': return '8';
    default: return 0;
    }
}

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
    return ch.unicode() == 0x007C || ch.unicode() == 0xFF5C;
}

bool isLetterOrDigit(QChar ch)
{
    const ushort u = ch.unicode();
    if (u < 0x80)
        return isAsciiLetter(ch) || isAsciiDigit(ch);
    if (u >= 0x4E00 && u <= 0x9FFF)
        return true;
    return ch.isLetterOrNumber();
}

}  // namespace

QString fixDigitConfusions(const QString& text)
{
    // Only blanks and tabs separate inside a run: a run spanning a line break would let the
    // digits of one line turn the words of the next into numbers.
    static const QRegularExpression run(
        QStringLiteral("[0-9A-Za-z][0-9A-Za-z \\t\\-.,:\\x{FF1A}/]{2,}[0-9A-Za-z]"));

    QString result = text;
    QRegularExpressionMatchIterator it = run.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int start = match.capturedStart();
        const int length = match.capturedLength();
        int digits = 0;
        int digitLike = 0;
        int letters = 0;
        for (int i = start; i < start + length; ++i) {
            const QChar ch = text.at(i);
            if (isAsciiDigit(ch)) {
                ++digits;
                ++digitLike;
            } else if (confusedDigit(ch)) {
                ++digitLike;
            } else if (isAsciiLetter(ch)) {
                ++letters;
            }
        }
        // Without a real digit a run is a word ("Hello", "Boss"), however many of its
        // letters look like digits.
        if (digits == 0 || digitLike < 3 || letters > digitLike)
            continue;
        // Only words of the run that hold a real digit are numbers: in "Hello 2024" the
        // digits of the year must not turn "Hello" into "He110".
        // Replacements keep the length, so positions of the input stay valid in the result.
        int word = start;
        while (word < start + length) {
            int end = word;
            bool hasDigit = false;
            while (end < start + length && !text.at(end).isSpace()) {
                hasDigit = hasDigit || isAsciiDigit(text.at(end));
                ++end;
            }
            for (int i = word; hasDigit && i < end; ++i) {
                if (const char digit = confusedDigit(text.at(i)))
                    result[i] = QLatin1Char(digit);
            }
            word = end + 1;
        }
    }
    return result;
}

QString cleanTableText(const QString& text)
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
    for (const QString& line : lines) {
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
    if (pipeHeavyLines < 2 || pipes < std::max(12, letters / 4))
        return text;

    static const QRegularExpression pipeRun(QStringLiteral("[|\\x{FF5C}]{2,}"));
    static const QRegularExpression lonePipe(QStringLiteral("(^|\\s)[|\\x{FF5C}](?=\\s|$)"));
    static const QRegularExpression blankRun(QStringLiteral("[ \\t]{2,}"));
    QStringList cleaned;
    for (QString line : lines) {
        line.replace(pipeRun, QStringLiteral(" "));
        line.replace(lonePipe, QStringLiteral(" "));
        line.replace(blankRun, QStringLiteral(" "));
        line = line.trimmed();
        if (line.size() == 1 && isPipe(line.at(0)))
            continue;
        cleaned.append(line);
    }
    static const QRegularExpression blankLines(QStringLiteral("\\n{3,}"));
    return cleaned.join(QLatin1Char('\n')).replace(blankLines, QStringLiteral("\n\n")).trimmed();
}
