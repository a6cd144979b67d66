#include "features/FieldExtraction.h"

#include "features/DocumentTypes.h"

#include <QRegularExpression>
#include <QStringList>

namespace features {

namespace {

const QString kUnrecognised = QStringLiteral("未识别");
const QString kRule = QStringLiteral("----------------");
const QString kCheckFailed = QStringLiteral("未通过，请核对原图");

// The citizen number: region, birth year 18xx-20xx, month, day, sequence, check character.
const QString kIdNumberPattern =
    QStringLiteral(R"(([1-9]\d{5}(18|19|20)\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])\d{3}[\dXx]))");
const QString kPlatePattern = QStringLiteral(
    "([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼][A-Z][A-Z0-9挂学警港澳]{5,7})");

QString unifyLineEnds(const QString &text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString removed(QString text, const QString &pattern)
{
    return text.remove(QRegularExpression(pattern));
}

// ISO 7064 MOD 11-2 as used by the resident identity number.
bool idCheckCharacterRight(const QString &number)
{
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (number.at(i).unicode() - '0') * weights[i];
    const QChar expected = QStringLiteral("10X98765432").at(sum % 11);
    return expected == number.at(17).toUpper();
}

QString valueOrUnrecognised(const QString &value)
{
    return value.isEmpty() ? kUnrecognised : value;
}

QString checkStatus(const QString &number, bool valid)
{
    if (number.isEmpty())
        return kUnrecognised;
    return valid ? QStringLiteral("通过") : kCheckFailed;
}

QString formatIdCard(const QString &text)
{
    const IdCardInfo info = parseIdCard(text);
    const QStringList out = {
        QStringLiteral("身份证信息提取"),
        kRule,
        QStringLiteral("姓名：") + valueOrUnrecognised(info.name),
        QStringLiteral("身份证号：") + valueOrUnrecognised(info.idNumber),
        QStringLiteral("身份证号校验：") + checkStatus(info.idNumber, info.idNumberValid),
        QStringLiteral("性别：") + valueOrUnrecognised(info.gender),
        QStringLiteral("民族：") + valueOrUnrecognised(info.ethnicity),
        QStringLiteral("出生日期：") + valueOrUnrecognised(info.birthDate),
        QStringLiteral("地址：") + valueOrUnrecognised(info.address),
        QString(),
        QStringLiteral("原始识别文本"),
        kRule,
        text.trimmed(),
    };
    return out.join(QLatin1Char('\n'));
}

QString bankCardNumber(const QString &trimmed, const QString &compact)
{
    QString number = firstCapture(
        trimmed, QStringLiteral(R"((?:卡号|账号|CARD\s*NO\.?)?[\s:：]*([0-9][0-9\s-]{11,27}[0-9]))"),
        QRegularExpression::CaseInsensitiveOption);
    number.remove(QRegularExpression(QStringLiteral(R"(\D)")));
    if (number.size() < 12 || number.size() > 19)
        number = firstCapture(compact, QStringLiteral(R"((\d{13,19}))"));
    return number;
}

QString cardNetwork(const QString &trimmed, const QString &number)
{
    const QString upper = trimmed.toUpper();
    if (upper.contains(QLatin1String("VISA")))
        return QStringLiteral("VISA");
    if (upper.contains(QLatin1String("MASTERCARD")) || upper.contains(QLatin1String("MASTER CARD")))
        return QStringLiteral("Mastercard");
    if (upper.contains(QLatin1String("JCB")))
        return QStringLiteral("JCB");
    if (upper.contains(QLatin1String("AMERICAN EXPRESS")) || upper.contains(QLatin1String("AMEX")))
        return QStringLiteral("American Express");
    if (trimmed.contains(QStringLiteral("银联")) || number.startsWith(QLatin1Char('6')))
        return QStringLiteral("银联");
    return QString();
}

} // namespace

IdCardInfo parseIdCard(const QString &text)
{
    IdCardInfo info;
    const QString full = unifyLineEnds(text);
    const QStringList lines = splitLines(full);
    const QString compact = removed(full, QStringLiteral(R"(\s+)"));

    QRegularExpressionMatch m = QRegularExpression(kIdNumberPattern).match(compact);
    if (!m.hasMatch()) {
        // Lets letters that recognition confuses with digits through; they are mapped below.
        m = QRegularExpression(QStringLiteral("([0-9OILZ]{17}[0-9XxOILZ])")).match(compact);
    }
    if (m.hasMatch())
        info.idNumber = normalizeIdNumber(m.captured(1));

    if (QRegularExpression(QStringLiteral(R"(^\d{17}[\dXx]$)")).match(info.idNumber).hasMatch())
        info.idNumberValid = idCheckCharacterRight(info.idNumber);

    if (info.idNumber.size() == 18) {
        info.birthDate = QStringLiteral("%1-%2-%3")
                             .arg(info.idNumber.mid(6, 4), info.idNumber.mid(10, 2),
                                  info.idNumber.mid(12, 2));
        const int genderDigit = info.idNumber.at(16).isDigit() ? info.idNumber.at(16).digitValue() : 0;
        info.gender = (genderDigit % 2 == 1) ? QStringLiteral("男") : QStringLiteral("女");
    }

    m = QRegularExpression(QStringLiteral(R"(姓名[:：]?\s*([一-龥·]{2,8}))")).match(full);
    if (m.hasMatch())
        info.name = removed(m.captured(1), QStringLiteral("性别|民族|出生|住址|公民|身份|号码"));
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

    m = QRegularExpression(QStringLiteral(R"(性别[:：]?\s*([男女]))")).match(full);
    if (m.hasMatch())
        info.gender = m.captured(1);

    m = QRegularExpression(QStringLiteral(R"(民族[:：]?\s*([一-龥]{1,6}))")).match(full);
    if (m.hasMatch())
        info.ethnicity = removed(m.captured(1), QStringLiteral("出生|住址|姓名|性别"));
    if (info.ethnicity.isEmpty()) {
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
            if (line.contains(QStringLiteral("公民")) || line.contains(QStringLiteral("身份"))
                || line.contains(QStringLiteral("号码")) || line.contains(info.idNumber)) {
                collecting = false;
                continue;
            }
            part = line;
        } else {
            continue;
        }
        part = removed(part, QStringLiteral("公民|身份|号码|居民身份证|签发机关|有效期限"));
        part = removed(part, QStringLiteral(R"([^一-龥0-9A-Za-z\-号弄室单元栋幢座村镇县区市省路街道巷组])"));
        if (!part.isEmpty() && !part.contains(info.idNumber))
            parts.append(part);
    }
    info.address = parts.join(QString());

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

void appendField(QList<FieldEntry> &fields, const QString &label, const QString &value)
{
    fields.append({label, valueOrUnrecognised(value)});
}

QString formatStructuredResult(const QString &typeKey, const QString &text)
{
    if (typeKey == QLatin1String("id_card"))
        return formatIdCard(text);

    const QString trimmed = text.trimmed();
    const QString compact = compactText(trimmed);
    const QString upperCompact = compact.toUpper();
    const QStringList lines = splitLines(trimmed);
    const auto labelValue = [&lines](const QStringList &labels, int maxLength = 80) {
        return valueAfterLabel(lines, labels, maxLength);
    };

    QString title = QStringLiteral("智能信息提取");
    QList<FieldEntry> fields;

    if (typeKey == QLatin1String("bank_card")) {
        title = QStringLiteral("银行卡信息提取");
        const QString number = bankCardNumber(trimmed, compact);
        appendField(fields, QStringLiteral("卡号"), number);
        appendField(fields, QStringLiteral("银行名称"), findBankName(trimmed));
        appendField(fields, QStringLiteral("卡组织"), cardNetwork(trimmed, number));
        QString check;
        if (!number.isEmpty())
            check = luhnValid(number) ? QStringLiteral("通过") : kCheckFailed;
        appendField(fields, QStringLiteral("卡号校验"), check);
    } else if (typeKey == QLatin1String("driver_license")) {
        title = QStringLiteral("驾驶证信息提取");
        appendField(fields, QStringLiteral("姓名"),
                    removed(labelValue({QStringLiteral("姓名")}), QStringLiteral("[^一-龥·]")));
        appendField(fields, QStringLiteral("证号"), normalizeIdNumber(firstCapture(compact, kIdNumberPattern)));
        QString classes = labelValue({QStringLiteral("准驾车型"), QStringLiteral("准驾")});
        if (classes.isEmpty())
            classes = firstCapture(compact, QStringLiteral("准驾车型([A-Z0-9]{1,4})"));
        appendField(fields, QStringLiteral("准驾车型"), classes);
        QString validity = firstCapture(
            trimmed,
            QStringLiteral(R"((?:有效期限|有效期|至)\s*[:：]?\s*([0-9]{4}[./\-年][0-9]{1,2}[./\-月][0-9]{1,2}[日]?\s*(?:至|-|—)\s*[0-9]{4}[./\-年][0-9]{1,2}[./\-月][0-9]{1,2}[日]?))"));
        if (validity.isEmpty())
            validity = firstCapture(
                trimmed,
                QStringLiteral(R"((?:有效期限|有效期)\s*[:：]?\s*([0-9]{4}[./\-年][0-9]{1,2}[./\-月][0-9]{1,2}[日]?))"));
        appendField(fields, QStringLiteral("有效期"), validity);
    } else if (typeKey == QLatin1String("vehicle_license")) {
        title = QStringLiteral("行驶证信息提取");
        appendField(fields, QStringLiteral("车牌号"), firstCapture(trimmed, kPlatePattern));
        appendField(fields, QStringLiteral("车辆类型"),
                    labelValue({QStringLiteral("车辆类型"), QStringLiteral("类型")}));
        appendField(fields, QStringLiteral("车架号"),
                    firstCapture(upperCompact, QStringLiteral("([A-HJ-NPR-Z0-9]{17})")));
        QString engine = labelValue(
            {QStringLiteral("发动机号码"), QStringLiteral("发动机号"), QStringLiteral("发动机")});
        if (engine.isEmpty())
            engine = firstCapture(trimmed,
                                  QStringLiteral(R"((?:发动机号码|发动机号|发动机)[:：]?\s*([A-Z0-9\-]{4,24}))"),
                                  QRegularExpression::CaseInsensitiveOption);
        appendField(fields, QStringLiteral("发动机号"), engine);
    } else if (typeKey == QLatin1String("business_license")) {
        title = QStringLiteral("营业执照信息提取");
        QString company = labelValue(
            {QStringLiteral("名称"), QStringLiteral("企业名称"), QStringLiteral("公司名称")});
        if (company.isEmpty()) {
            for (const QString &line : lines) {
                if (line.contains(QStringLiteral("公司")) || line.contains(QStringLiteral("厂"))
                    || line.contains(QStringLiteral("店")) || line.contains(QStringLiteral("中心"))) {
                    company = cleanFieldValue(
                        removed(line, QStringLiteral("名称|企业名称|公司名称|营业执照")));
                    break;
                }
            }
        }
        appendField(fields, QStringLiteral("公司名"), company);
        appendField(fields, QStringLiteral("统一社会信用代码"),
                    firstCapture(upperCompact, QStringLiteral("([0-9A-Z]{18})")));
        appendField(fields, QStringLiteral("法人"),
                    labelValue({QStringLiteral("法定代表人"), QStringLiteral("负责人"),
                                QStringLiteral("经营者"), QStringLiteral("法人")}));
        appendField(fields, QStringLiteral("地址"),
                    labelValue({QStringLiteral("住所"), QStringLiteral("营业场所"),
                                QStringLiteral("经营场所"), QStringLiteral("地址")},
                               120));
    } else if (typeKey == QLatin1String("invoice")) {
        title = QStringLiteral("发票信息提取");
        appendField(fields, QStringLiteral("发票代码"),
                    firstCapture(trimmed, QStringLiteral(R"((?:发票代码|代码)[:：]?\s*(\d{10,12}))")));
        appendField(fields, QStringLiteral("发票号码"),
                    firstCapture(trimmed, QStringLiteral(R"((?:发票号码|号码)[:：]?\s*(\d{8,10}))")));
        appendField(fields, QStringLiteral("金额"),
                    firstCapture(trimmed, QStringLiteral(
                        R"((?:价税合计|小写|合计|金额)[:：]?\s*[￥¥]?\s*([0-9]+(?:\.[0-9]{2})?))")));
        appendField(fields, QStringLiteral("日期"),
                    firstCapture(trimmed, QStringLiteral(R"((\d{4}[年./\-]\d{1,2}[月./\-]\d{1,2}日?))")));
        appendField(fields, QStringLiteral("购买方"),
                    labelValue({QStringLiteral("购买方名称"), QStringLiteral("购买方"),
                                QStringLiteral("买方名称"), QStringLiteral("买方")}));
        appendField(fields, QStringLiteral("销售方"),
                    labelValue({QStringLiteral("销售方名称"), QStringLiteral("销售方"),
                                QStringLiteral("卖方名称"), QStringLiteral("卖方")}));
    } else if (typeKey == QLatin1String("express")) {
        title = QStringLiteral("快递单信息提取");
        appendField(fields, QStringLiteral("姓名"),
                    removed(labelValue({QStringLiteral("收件人"), QStringLiteral("收货人"),
                                        QStringLiteral("姓名"), QStringLiteral("寄件人")}),
                            QStringLiteral("[0-9A-Za-z:：电话手机收件人收货人寄件人地址]")));
        appendField(fields, QStringLiteral("手机号"),
                    removed(firstCapture(trimmed, QStringLiteral(R"((1[3-9]\d[\s-]?\d{4}[\s-]?\d{4}))")),
                            QStringLiteral(R"(\D)")));
        appendField(fields, QStringLiteral("地址"),
                    labelValue({QStringLiteral("收件地址"), QStringLiteral("收货地址"),
                                QStringLiteral("地址")},
                               140));
        QString waybill = firstCapture(trimmed,
                                       QStringLiteral(R"((?:单号|运单号|快递单号)[:：]?\s*([A-Z0-9]{8,24}))"),
                                       QRegularExpression::CaseInsensitiveOption);
        if (waybill.isEmpty())
            waybill = firstCapture(upperCompact, QStringLiteral(R"(([A-Z]{1,4}\d{8,18}|[0-9]{10,20}))"));
        appendField(fields, QStringLiteral("单号"), waybill);
    } else if (typeKey == QLatin1String("plate")) {
        title = QStringLiteral("车牌识别");
        QString plate = firstCapture(trimmed, kPlatePattern);
        if (plate.isEmpty())
            plate = firstCapture(upperCompact, QStringLiteral("([A-Z]{1,2}[A-Z0-9]{5,7})"));
        appendField(fields, QStringLiteral("车牌号"), plate);
    }

    QStringList out = {title, kRule};
    for (const FieldEntry &f : fields)
        out.append(f.label + QStringLiteral("：") + f.value);
    out << QString() << QStringLiteral("原始识别文本") << kRule << trimmed;
    return out.join(QLatin1Char('\n'));
}

} // namespace features
