/*
 * Shared text helpers for detection, field extraction and file naming. normalizeText turns
 * full-width punctuation, pipes and commas into single spaces, so splitLines and cleanFieldValue
 * work on plain, single-spaced text. valueAfterLabel, firstCapture and findBankName pull values
 * out of that text, and sanitizeFileName turns a value into a file base name. Every length cut
 * goes through leftWhole, so a surrogate pair is never split. No function keeps state, and the
 * regular expressions are built again on each call.
 */
#include "features/DocumentTypes.h"

namespace features {

QString idNumberPattern()
{
    // Only the century, month and day are capture groups, so firstCapture on this pattern returns
    // the century; a caller that wants the whole number must read captured(0). With no anchors, it
    // also matches inside a longer run of digits.
    return QStringLiteral(R"([1-9]\d{5}(18|19|20)\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])\d{3}[\dXx])");
}

QString leftWhole(const QString &text, int n)
{
    if (n < 0)
        n = 0;
    // A text no longer than n is returned whole, which also keeps text.at(cut) below within range.
    if (text.size() <= n)
        return text;
    int cut = n;
    // Example: n = 3 on "ab" followed by a surrogate pair. Units 2 and 3 form the pair, so the cut
    // moves back to 2 and the result is "ab".
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut);
}

QString normalizeText(const QString &text)
{
    QString s = text;
    s.replace(QChar(0x3000), QLatin1Char(' '));
    s.replace(QLatin1Char('|'), QLatin1Char(' '));
    // The full-width colon becomes an ASCII colon rather than a space, so a label's separator is
    // still there for the colon stripping that follows.
    s.replace(QStringLiteral("："), QStringLiteral(":"));
    s.replace(QStringLiteral("，"), QStringLiteral(" "));
    s.replace(QLatin1Char(','), QLatin1Char(' '));
    s.replace(QStringLiteral("。"), QStringLiteral(" "));
    return s.simplified();
}

QString normalizeIdNumber(const QString &text)
{
    // Upper-casing first lets each single replacement also cover its lowercase letter, and a
    // lowercase x survives the filter as X. Example: "l1o5" becomes "L1O5", then "1105".
    QString s = text.toUpper();
    s.replace(QLatin1Char('O'), QLatin1Char('0'));
    s.replace(QLatin1Char('I'), QLatin1Char('1'));
    s.replace(QLatin1Char('L'), QLatin1Char('1'));
    s.replace(QLatin1Char('Z'), QLatin1Char('2'));
    s.remove(QRegularExpression(QStringLiteral("[^0-9X]")));
    return s;
}

QString cleanFieldValue(const QString &text)
{
    QString s = normalizeText(text);
    // Only the ends are stripped, so a colon inside the value, as in "12:30", stays.
    s.remove(QRegularExpression(QStringLiteral(R"(^[:：\s]+|[:：\s]+$)")));
    return s.trimmed();
}

QString sanitizeFileName(const QString &text)
{
    QString s = cleanFieldValue(text);
    // Example: " a/b : c " is cleaned to "a/b : c", and each run of forbidden characters or spaces
    // becomes one underscore, giving "a_b_c".
    s.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\s]+)")), QStringLiteral("_"));
    s.replace(QRegularExpression(QStringLiteral("_+")), QStringLiteral("_"));
    s = s.trimmed();
    while (s.startsWith(QLatin1Char('_')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('_')))
        s.chop(1);
    // The cut comes after the underscores are trimmed, so a name cut at 32 units can still end in
    // an underscore; an empty result falls back to "OCR".
    s = leftWhole(s, 32);
    return s.isEmpty() ? QStringLiteral("OCR") : s;
}

QString firstCapture(const QString &text, const QString &pattern, QRegularExpression::PatternOptions options)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern, options).match(text);
    if (!m.hasMatch())
        return QString();
    // Groups in an alternation that did not take part are empty, so the first group that did take
    // part wins. A match whose groups are all blank gives an empty string; later matches are not
    // tried.
    for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
        const QString cap = m.captured(i);
        if (!cap.trimmed().isEmpty())
            return cleanFieldValue(cap);
    }
    return QString();
}

QString unifyLineEnds(const QString &text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString compactText(const QString &text)
{
    QString s = unifyLineEnds(text);
    s.remove(QRegularExpression(QStringLiteral(R"(\s+)")));
    return s;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    const QStringList parts = unifyLineEnds(text).split(QLatin1Char('\n'));
    for (const QString &part : parts) {
        // Each line is normalised on its own, because simplified() on the whole text would fold
        // the line breaks into spaces.
        const QString line = normalizeText(part);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString valueAfterLabel(const QStringList &lines, const QStringList &labels, int maxLength)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        for (const QString &label : labels) {
            // Lines form the outer loop, so any label on an earlier line wins over a label on a
            // later one. The first hit is final even when its value comes out empty.
            const int at = line.indexOf(label);
            if (at < 0)
                continue;
            QString rest = line.mid(at + label.size());
            rest.remove(QLatin1Char(':'));
            rest.remove(QStringLiteral("："));
            QString value = cleanFieldValue(rest);
            // Example: for the lines "Name:" and "ABC", nothing follows the label, so the next
            // line gives "ABC".
            if (value.isEmpty() && i + 1 < lines.size())
                value = cleanFieldValue(lines.at(i + 1));
            return leftWhole(value, maxLength);
        }
    }
    return QString();
}

bool luhnValid(const QString &digits)
{
    if (digits.size() < 12)
        return false;
    int sum = 0;
    bool doubled = false;
    // Every second digit from the right is doubled and reduced by 9 when above 9 (7 gives 14, then
    // 5). Fewer than 12 characters, or any non-digit, gives false.
    for (int i = digits.size() - 1; i >= 0; --i) {
        const QChar c = digits.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        int d = c.unicode() - '0';
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

QString findBankName(const QString &text)
{
    // Full names precede their short forms so a text with the full name yields it.
    static const char *const names[] = {
        "中国工商银行", "工商银行", "中国农业银行", "农业银行", "中国银行",     "中国建设银行", "建设银行",
        "交通银行",     "招商银行", "浦发银行",     "中信银行", "中国民生银行", "民生银行",     "兴业银行",
        "光大银行",     "华夏银行", "广发银行",     "平安银行", "邮政储蓄银行", "邮储银行",     "北京银行",
        "上海银行",     "南京银行", "宁波银行",     "江苏银行", "浙商银行",     "渤海银行",
    };
    // The first match in list order wins, not the first in the text; a text that holds only a
    // short form yields the short form.
    for (const char *name : names) {
        const QString n = QString::fromUtf8(name);
        if (text.contains(n))
            return n;
    }
    return QString();
}

}  // namespace features
