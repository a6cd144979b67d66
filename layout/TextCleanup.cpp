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

bool isNumberMark(QChar ch)
{
    switch (ch.unicode()) {
    case '-': case '.': case ',': case ':': case '/': case 0xFF1A: return true;
    default: return false;
    }
}

bool isBlank(QChar ch)
{
    return ch.unicode() == ' ' || ch.unicode() == '\t';
}

// The end of the piece between number marks (or blanks) that starts at from.
int pieceEnd(const QString& text, int from, int end)
{
    while (from < end && !isNumberMark(text.at(from)) && !isBlank(text.at(from)))
        ++from;
    return from;
}

// A piece may be part of a number when every letter in it is one that looks like a digit.
bool numericPiece(const QString& text, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (isAsciiLetter(text.at(i)) && !confusedDigit(text.at(i)))
            return false;
    }
    return true;
}

// Where the next number starts at or after from, or -1. A number is a chain of numeric
// pieces joined by number marks; a piece holding any other letter is part of a word, and a
// chain ends there and at blanks.
int numberStart(const QString& text, int from, int end)
{
    while (from < end) {
        if (isBlank(text.at(from)) || isNumberMark(text.at(from))) {
            ++from;
            continue;
        }
        const int to = pieceEnd(text, from, end);
        if (numericPiece(text, from, to))
            return from;
        from = to;
    }
    return -1;
}

int numberEnd(const QString& text, int from, int end)
{
    int to = pieceEnd(text, from, end);
    while (to < end && isNumberMark(text.at(to))) {
        const int next = pieceEnd(text, to + 1, end);
        if (next == to + 1 || !numericPiece(text, to + 1, next))
            break;
        to = next;
    }
    return to;
}

// Letters of a number that stand outside its digits are repaired only when they are zeros
// ("1O:3O", "O1"): other letters there are a unit, a plural or a prefix ("1990s", "10lb",
// the B of the plate "B12345").
bool onlyZeros(const QString& text, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const QChar ch = text.at(i);
        if (isAsciiLetter(ch) && ch != QLatin1Char('O') && ch != QLatin1Char('o'))
            return false;
    }
    return true;
}

// Notes the letters of the number [from, to) that are digits misread, and returns how many
// digit-like characters it holds (0 for a number without a real digit, which is a word).
int repairNumber(const QString& text, int from, int to, QVector<int>* repairs)
{
    int first = -1;
    int last = -1;
    int digits = 0;
    for (int i = from; i < to; ++i) {
        if (isAsciiDigit(text.at(i))) {
            if (first < 0)
                first = i;
            last = i;
            ++digits;
        }
    }
    if (first < 0)
        return 0;
    const bool prefix = onlyZeros(text, from, first);
    const bool suffix = onlyZeros(text, last + 1, to);
    int repaired = 0;
    for (int i = from; i < to; ++i) {
        if (!confusedDigit(text.at(i)))
            continue;
        if ((i < first && !prefix) || (i > last && !suffix))
            continue;
        repairs->append(i);
        ++repaired;
    }
    return digits + repaired;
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
        const int runEnd = match.capturedEnd();
        QVector<int> repairs;
        int digitLike = 0;
        int pos = match.capturedStart();
        while (pos < runEnd) {
            const int number = numberStart(text, pos, runEnd);
            if (number < 0)
                break;
            const int end = numberEnd(text, number, runEnd);
            digitLike += repairNumber(text, number, end, &repairs);
            pos = end;
        }
        // A lone pair such as "O1" says too little to be taken for a number.
        if (digitLike < 3)
            continue;
        // Replacements keep the length, so positions of the input stay valid in the result.
        for (const int i : repairs)
            result[i] = QLatin1Char(confusedDigit(text.at(i)));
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
