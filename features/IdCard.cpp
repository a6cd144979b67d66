/*
 * Reads the fields of a resident identity card out of its recognised text into an IdCardInfo,
 * leaving what it cannot find empty. The text is read three ways: whole, split into lines, and
 * with all whitespace removed. The number is found first, in the whitespace-free copy, and
 * checked; birth date and gender are taken from it. Name, gender and ethnicity are then found
 * after their printed labels, with line-by-line fallbacks. The address is gathered from the lines
 * after its label, and the number marks where it stops.
 */
#include "features/IdCard.h"

#include "features/DocumentTypes.h"

#include <QRegularExpression>
#include <QStringList>

namespace features {

namespace {

QString removed(QString text, const QString &pattern)
{
    return text.remove(QRegularExpression(pattern));
}

// ISO 7064 MOD 11-2 as used by the resident identity number.
bool idCheckCharacterRight(const QString &number)
{
    // Precondition: the first 17 characters are ASCII digits and there are 18 in all, which the
    // caller's pattern check ensures.
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (number.at(i).unicode() - '0') * weights[i];
    // The remainder picks the expected last character: 0 gives '1', 1 gives '0', 2 gives 'X'; for
    // example a sum of 35 leaves 2, so the number must end in X, and toUpper lets a lower-case x
    // pass.
    const QChar expected = QStringLiteral("10X98765432").at(sum % 11);
    return expected == number.at(17).toUpper();
}

}  // namespace

IdCardInfo parseIdCard(const QString &text)
{
    IdCardInfo info;
    const QString full = unifyLineEnds(text);
    const QStringList lines = splitLines(full);
    // With all whitespace gone, a number that recognition split across blanks or lines still
    // matches as one run.
    const QString compact = removed(full, QStringLiteral(R"(\s+)"));

    QRegularExpressionMatch m =
        QRegularExpression(QLatin1Char('(') + idNumberPattern() + QLatin1Char(')')).match(compact);
    if (!m.hasMatch()) {
        // Lets letters that recognition confuses with digits through; they are mapped below.
        m = QRegularExpression(QStringLiteral("([0-9OILZ]{17}[0-9XxOILZ])")).match(compact);
    }
    if (m.hasMatch())
        info.idNumber = normalizeIdNumber(m.captured(1));

    // idNumberValid stays false unless the stored number has exactly 17 digits followed by a digit
    // or X.
    if (QRegularExpression(QStringLiteral(R"(^\d{17}[\dXx]$)")).match(info.idNumber).hasMatch())
        info.idNumberValid = idCheckCharacterRight(info.idNumber);

    // Birth date and gender are read from any 18-character number, valid or not: for
    // "11010519491231002X" the date is "1949-12-31", and index 16 is '2', which is even, so the
    // gender is 女. A non-digit there counts as 0, which also gives 女.
    if (info.idNumber.size() == 18) {
        info.birthDate =
            QStringLiteral("%1-%2-%3").arg(info.idNumber.mid(6, 4), info.idNumber.mid(10, 2), info.idNumber.mid(12, 2));
        const int genderDigit = info.idNumber.at(16).isDigit() ? info.idNumber.at(16).digitValue() : 0;
        info.gender = (genderDigit % 2 == 1) ? QStringLiteral("男") : QStringLiteral("女");
    }

    // A field label that runs straight on after the name, with no break between them, is captured
    // with it, so the known labels are cut back out.
    m = QRegularExpression(QStringLiteral(R"(姓名[:：]?\s*([一-龥·]{2,8}))")).match(full);
    if (m.hasMatch())
        info.name = removed(m.captured(1), QStringLiteral("性别|民族|出生|住址|公民|身份|号码"));
    // Fallback: on a line with the name label, the rest of the line is used, or the next line when
    // the label stands alone. Labels, gender and ethnicity words and every non-Chinese character
    // are stripped, and at least two characters must remain.
    if (info.name.isEmpty()) {
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines.at(i).contains(QStringLiteral("姓名")))
                continue;
            QString candidate = lines.at(i);
            candidate.remove(QStringLiteral("姓名"));
            candidate.remove(QLatin1Char(':'));
            candidate = candidate.simplified();
            if (candidate.isEmpty() && i + 1 < lines.size())
                candidate = lines.at(i + 1);
            candidate = removed(candidate, QStringLiteral("性别|民族|出生|住址|公民|身份|号码|男|女|汉"));
            candidate = removed(candidate, QStringLiteral("[^一-龥·]"));
            if (candidate.size() >= 2) {
                info.name = leftWhole(candidate, 8);
                break;
            }
        }
    }

    // A gender printed on the card overrides the one derived from the number.
    m = QRegularExpression(QStringLiteral(R"(性别[:：]?\s*([男女]))")).match(full);
    if (m.hasMatch())
        info.gender = m.captured(1);

    m = QRegularExpression(QStringLiteral(R"(民族[:：]?\s*([一-龥]{1,6}))")).match(full);
    if (m.hasMatch())
        info.ethnicity = removed(m.captured(1), QStringLiteral("出生|住址|姓名|性别"));
    if (info.ethnicity.isEmpty()) {
        // Fallback on the whitespace-free copy, where a value on the line after its label sits
        // right next to it.
        m = QRegularExpression(QStringLiteral(R"(民族\s*([一-龥]{1,4}))")).match(compact);
        if (m.hasMatch())
            info.ethnicity = m.captured(1);
    }

    QStringList parts;
    bool collecting = false;
    for (const QString &line : lines) {
        QString part;
        if (line.contains(QStringLiteral("住址")) || line.contains(QStringLiteral("地址"))) {
            part = line;
            part.remove(QStringLiteral("住址"));
            part.remove(QStringLiteral("地址"));
            part.remove(QLatin1Char(':'));
            collecting = true;
        } else if (collecting) {
            // An empty number is contained in every line: without a number the first
            // line after the address line already ends it.
            if (line.contains(QStringLiteral("公民")) || line.contains(QStringLiteral("身份")) ||
                line.contains(QStringLiteral("号码")) || line.contains(info.idNumber)) {
                collecting = false;
                continue;
            }
            part = line;
        } else {
            continue;
        }
        part = removed(part, QStringLiteral("公民|身份|号码|居民身份证|签发机关|有效期限"));
        part = removed(part, QStringLiteral(R"([^一-龥0-9A-Za-z\-号弄室单元栋幢座村镇县区市省路街道巷组])"));
        // With no number found, every part contains the empty number and is dropped, so the
        // address comes from the pattern below.
        if (!part.isEmpty() && !part.contains(info.idNumber))
            parts.append(part);
    }
    info.address = parts.join(QString());

    // Fewer than 4 characters counts as not found. The pattern then takes the text after the
    // address label, across lines, up to a number label or the start of a number: six digits, then
    // a year beginning 18, 19 or 20.
    if (info.address.size() < 4) {
        m = QRegularExpression(
                QStringLiteral(R"(住址[:：]?(.+?)(公民身份号码|公民|身份号码|号码|[1-9]\d{5}(18|19|20)\d{2}))"),
                QRegularExpression::DotMatchesEverythingOption)
                .match(full);
        if (m.hasMatch())
            info.address = normalizeText(m.captured(1));
    }
    info.address = info.address.trimmed();
    return info;
}

}  // namespace features
