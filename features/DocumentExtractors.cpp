/*
 * Turns the recognised text of one picture into labelled field rows and a file name, for each
 * supported document kind. Each kind is one row of a static table with its key, labels, hotkey,
 * menu position and title words, plus optional callbacks that spot the kind, read its fields and
 * name the file. The field readers share DocumentText, which prepares trimmed, compacted,
 * upper-cased and line-split copies once. They then pick values by label or by regular expression,
 * and appendField puts the unrecognised marker in every empty value, so each row lists all its
 * fields. Callers reach the table through findExtractor, extractTypes and the two
 * DocumentExtractor members.
 */
#include "features/DocumentExtractors.h"

#include "features/DocumentTypes.h"
#include "features/IdCard.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

namespace features {

namespace {

// Shown for any field whose reader found nothing, so every document keeps its full set of labels.
const QString kUnrecognised = QStringLiteral("未识别");
const QString kCheckPassed = QStringLiteral("通过");
const QString kCheckFailed = QStringLiteral("未通过，请核对原图");

// Needs one of the listed province characters, then a letter, then five to seven letters, digits
// or listed suffix characters.
const QString kPlatePattern =
    QStringLiteral("([京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼][A-Z][A-Z0-9挂学警港澳]{5,7})");
// A plate as detection and file naming read it: any ideograph, then the plate's letters.
const QString kShortPlatePattern = QStringLiteral("([一-龥][A-Z][A-Z0-9]{5,6})");

// The recognised text of one document in the forms most rows read their fields from.
struct DocumentText {
    // Members are initialised in declaration order, and each one after trimmed is built from the
    // member before it, so reordering the fields would read members not yet constructed.
    explicit DocumentText(const QString &given)
        : trimmed(given.trimmed()), compact(compactText(trimmed)), upperCompact(compact.toUpper()),
          lines(splitLines(trimmed))
    {}
    QString trimmed;
    QString compact;  // without ASCII white space
    QString upperCompact;
    QStringList lines;  // non-empty, normalised
};

bool matches(const QString &text, const QString &pattern)
{
    // The expression is compiled anew on every call.
    return QRegularExpression(pattern).match(text).hasMatch();
}

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QString::fromUtf8(w);
    return out;
}

QString removed(QString text, const QString &pattern)
{
    return text.remove(QRegularExpression(pattern));
}

QString labelValue(const DocumentText &t, const QStringList &labels, int maxLength = 80)
{
    // At most 80 characters by default; address rows pass a larger limit.
    return valueAfterLabel(t.lines, labels, maxLength);
}

// ---- identity card

// A bare number of the citizen-number form is weaker evidence than another document's own
// title words: invoices carry taxpayer numbers and driving licences the holder's number, and
// either can have this form.
bool idCardHinted(const QString &compact)
{
    return matches(compact, idNumberPattern());
}

QList<FieldEntry> idCardFields(const QString &text)
{
    const IdCardInfo info = parseIdCard(text);
    QString check;
    if (!info.idNumber.isEmpty())
        check = info.idNumberValid ? kCheckPassed : kCheckFailed;
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("姓名"), info.name);
    appendField(fields, QStringLiteral("身份证号"), info.idNumber);
    appendField(fields, QStringLiteral("身份证号校验"), check);
    appendField(fields, QStringLiteral("性别"), info.gender);
    appendField(fields, QStringLiteral("民族"), info.ethnicity);
    appendField(fields, QStringLiteral("出生日期"), info.birthDate);
    appendField(fields, QStringLiteral("地址"), info.address);
    return fields;
}

QString idCardContentName(const QString &text)
{
    const IdCardInfo info = parseIdCard(text);
    if (!info.name.isEmpty())
        return sanitizeFileName(info.name + QStringLiteral("_身份证"));
    if (!info.idNumber.isEmpty())
        return sanitizeFileName(info.idNumber.right(6) + QStringLiteral("_身份证"));
    return QString();
}

// ---- business licence

QList<FieldEntry> businessLicenseFields(const QString &text)
{
    const DocumentText t(text);
    QString company = labelValue(t, {QStringLiteral("名称"), QStringLiteral("企业名称"), QStringLiteral("公司名称")});
    // The fallback takes the first line that contains one of the listed business words and strips
    // any label words from it.
    if (company.isEmpty()) {
        for (const QString &line : t.lines) {
            if (line.contains(QStringLiteral("公司")) || line.contains(QStringLiteral("厂")) ||
                line.contains(QStringLiteral("店")) || line.contains(QStringLiteral("中心"))) {
                company = cleanFieldValue(removed(line, QStringLiteral("名称|企业名称|公司名称|营业执照")));
                break;
            }
        }
    }
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("公司名"), company);
    appendField(fields, QStringLiteral("统一社会信用代码"),
                firstCapture(t.upperCompact, QStringLiteral("([0-9A-Z]{18})")));
    appendField(fields, QStringLiteral("法人"),
                labelValue(t, {QStringLiteral("法定代表人"), QStringLiteral("负责人"), QStringLiteral("经营者"),
                               QStringLiteral("法人")}));
    appendField(fields, QStringLiteral("地址"),
                labelValue(t,
                           {QStringLiteral("住所"), QStringLiteral("营业场所"), QStringLiteral("经营场所"),
                            QStringLiteral("地址")},
                           120));
    return fields;
}

QString businessLicenseContentName(const QString &text)
{
    // This reads the raw text after an optional colon and takes up to 40 characters, stopping at
    // the end of the line. Fewer than four characters yields no name.
    const QString company = firstCapture(text, QStringLiteral(R"((?:名称|企业名称|公司名称)[:：]?\s*([^\n]{4,40}))"));
    return company.isEmpty() ? QString() : sanitizeFileName(company + QStringLiteral("_营业执照"));
}

// ---- invoice

QList<FieldEntry> invoiceFields(const QString &text)
{
    const DocumentText t(text);
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("发票代码"),
                firstCapture(t.trimmed, QStringLiteral(R"((?:发票代码|代码)[:：]?\s*(\d{10,12}))")));
    appendField(fields, QStringLiteral("发票号码"),
                firstCapture(t.trimmed, QStringLiteral(R"((?:发票号码|号码)[:：]?\s*(\d{8,10}))")));
    appendField(
        fields, QStringLiteral("金额"),
        firstCapture(t.trimmed,
                     QStringLiteral(R"((?:价税合计|小写|合计|金额)[:：]?\s*[￥¥]?\s*([0-9]+(?:\.[0-9]{2})?))")));
    appendField(fields, QStringLiteral("日期"),
                firstCapture(t.trimmed, QStringLiteral(R"((\d{4}[年./\-]\d{1,2}[月./\-]\d{1,2}日?))")));
    appendField(fields, QStringLiteral("购买方"),
                labelValue(t, {QStringLiteral("购买方名称"), QStringLiteral("购买方"), QStringLiteral("买方名称"),
                               QStringLiteral("买方")}));
    appendField(fields, QStringLiteral("销售方"),
                labelValue(t, {QStringLiteral("销售方名称"), QStringLiteral("销售方"), QStringLiteral("卖方名称"),
                               QStringLiteral("卖方")}));
    return fields;
}

QString invoiceContentName(const QString &text)
{
    const QString amount =
        firstCapture(text, QStringLiteral(R"((?:价税合计|金额|小写)[:：￥\s]*([0-9]+(?:\.[0-9]{1,2})?))"));
    return amount.isEmpty() ? QString() : sanitizeFileName(QStringLiteral("发票_") + amount);
}

// ---- driving licence

QList<FieldEntry> driverLicenseFields(const QString &text)
{
    const DocumentText t(text);
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("姓名"),
                removed(labelValue(t, {QStringLiteral("姓名")}), QStringLiteral("[^一-龥·]")));
    appendField(fields, QStringLiteral("证号"),
                normalizeIdNumber(firstCapture(t.compact, QLatin1Char('(') + idNumberPattern() + QLatin1Char(')'))));
    QString classes = labelValue(t, {QStringLiteral("准驾车型"), QStringLiteral("准驾")});
    if (classes.isEmpty())
        classes = firstCapture(t.compact, QStringLiteral("准驾车型([A-Z0-9]{1,4})"));
    appendField(fields, QStringLiteral("准驾车型"), classes);
    QString validity = firstCapture(
        t.trimmed,
        QStringLiteral(
            R"((?:有效期限|有效期|至)\s*[:：]?\s*([0-9]{4}[./\-年][0-9]{1,2}[./\-月][0-9]{1,2}[日]?\s*(?:至|-|—)\s*[0-9]{4}[./\-年][0-9]{1,2}[./\-月][0-9]{1,2}[日]?))"));
    if (validity.isEmpty())
        validity = firstCapture(
            t.trimmed,
            QStringLiteral(R"((?:有效期限|有效期)\s*[:：]?\s*([0-9]{4}[./\-年][0-9]{1,2}[./\-月][0-9]{1,2}[日]?))"));
    appendField(fields, QStringLiteral("有效期"), validity);
    return fields;
}

// ---- vehicle licence

QList<FieldEntry> vehicleLicenseFields(const QString &text)
{
    const DocumentText t(text);
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("车牌号"), firstCapture(t.trimmed, kPlatePattern));
    appendField(fields, QStringLiteral("车辆类型"),
                labelValue(t, {QStringLiteral("车辆类型"), QStringLiteral("类型")}));
    appendField(fields, QStringLiteral("车架号"),
                firstCapture(t.upperCompact, QStringLiteral("([A-HJ-NPR-Z0-9]{17})")));
    QString engine =
        labelValue(t, {QStringLiteral("发动机号码"), QStringLiteral("发动机号"), QStringLiteral("发动机")});
    if (engine.isEmpty())
        engine = firstCapture(t.trimmed, QStringLiteral(R"((?:发动机号码|发动机号|发动机)[:：]?\s*([A-Z0-9\-]{4,24}))"),
                              QRegularExpression::CaseInsensitiveOption);
    appendField(fields, QStringLiteral("发动机号"), engine);
    return fields;
}

// ---- express waybill

QList<FieldEntry> expressFields(const QString &text)
{
    const DocumentText t(text);
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("姓名"),
                removed(labelValue(t, {QStringLiteral("收件人"), QStringLiteral("收货人"), QStringLiteral("姓名"),
                                       QStringLiteral("寄件人")}),
                        QStringLiteral("[0-9A-Za-z:：电话手机收件人收货人寄件人地址]")));
    appendField(fields, QStringLiteral("手机号"),
                removed(firstCapture(t.trimmed, QStringLiteral(R"((1[3-9]\d[\s-]?\d{4}[\s-]?\d{4}))")),
                        QStringLiteral(R"(\D)")));
    appendField(fields, QStringLiteral("地址"),
                labelValue(t, {QStringLiteral("收件地址"), QStringLiteral("收货地址"), QStringLiteral("地址")}, 140));
    QString waybill = firstCapture(t.trimmed, QStringLiteral(R"((?:单号|运单号|快递单号)[:：]?\s*([A-Z0-9]{8,24}))"),
                                   QRegularExpression::CaseInsensitiveOption);
    if (waybill.isEmpty())
        waybill = firstCapture(t.upperCompact, QStringLiteral(R"(([A-Z]{1,4}\d{8,18}|[0-9]{10,20}))"));
    appendField(fields, QStringLiteral("单号"), waybill);
    return fields;
}

QString expressContentName(const QString &text)
{
    QString phone = firstCapture(text, QStringLiteral(R"((1[3-9]\d[\s\-]?\d{4}[\s\-]?\d{4}))"));
    phone.remove(QRegularExpression(QStringLiteral(R"(\D)")));
    return phone.isEmpty() ? QString() : sanitizeFileName(QStringLiteral("快递单_") + phone);
}

// ---- bank card

bool bankNamed(const QString &text)
{
    // Any bank name found anywhere in the text marks the document as a bank card, in addition to
    // the title words.
    return !findBankName(text).isEmpty();
}

QString bankCardNumber(const DocumentText &t)
{
    QString number =
        firstCapture(t.trimmed, QStringLiteral(R"((?:卡号|账号|CARD\s*NO\.?)?[\s:：]*([0-9][0-9\s-]{11,27}[0-9]))"),
                     QRegularExpression::CaseInsensitiveOption);
    number.remove(QRegularExpression(QStringLiteral(R"(\D)")));
    // A result outside 12 to 19 digits is replaced by the first run of 13 to 19 contiguous digits
    // in the compacted text, which may be empty.
    if (number.size() < 12 || number.size() > 19)
        number = firstCapture(t.compact, QStringLiteral(R"((\d{13,19}))"));
    return number;
}

QString cardNetwork(const QString &trimmed, const QString &number)
{
    const QString upper = trimmed.toUpper();
    // The checks run in this order and the first hit wins, so text naming both VISA and 银联 reports
    // VISA.
    if (upper.contains(QLatin1String("VISA")))
        return QStringLiteral("VISA");
    if (upper.contains(QLatin1String("MASTERCARD")) || upper.contains(QLatin1String("MASTER CARD")))
        return QStringLiteral("Mastercard");
    if (upper.contains(QLatin1String("JCB")))
        return QStringLiteral("JCB");
    if (upper.contains(QLatin1String("AMERICAN EXPRESS")) || upper.contains(QLatin1String("AMEX")))
        return QStringLiteral("American Express");
    // With no network named, a number starting with 6 is taken as 银联; an empty number never
    // matches this test.
    if (trimmed.contains(QStringLiteral("银联")) || number.startsWith(QLatin1Char('6')))
        return QStringLiteral("银联");
    return QString();
}

QList<FieldEntry> bankCardFields(const QString &text)
{
    const DocumentText t(text);
    const QString number = bankCardNumber(t);
    QString check;
    if (!number.isEmpty())
        check = luhnValid(number) ? kCheckPassed : kCheckFailed;
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("卡号"), number);
    appendField(fields, QStringLiteral("银行名称"), findBankName(t.trimmed));
    appendField(fields, QStringLiteral("卡组织"), cardNetwork(t.trimmed, number));
    appendField(fields, QStringLiteral("卡号校验"), check);
    return fields;
}

// ---- licence plate

// A plate is all a plate's picture says: a short text only.
bool plateHinted(const QString &compact)
{
    // A compacted text of 31 characters or more is never hinted, even when it contains a plate.
    return compact.size() <= 30 && matches(compact, kShortPlatePattern);
}

QList<FieldEntry> plateFields(const QString &text)
{
    const DocumentText t(text);
    QString plate = firstCapture(t.trimmed, kPlatePattern);
    if (plate.isEmpty())
        plate = firstCapture(t.upperCompact, QStringLiteral("([A-Z]{1,2}[A-Z0-9]{5,7})"));
    QList<FieldEntry> fields;
    appendField(fields, QStringLiteral("车牌号"), plate);
    return fields;
}

QString plateContentName(const QString &text)
{
    // Names use the short pattern, so any ideograph may lead the plate, not only a province
    // character.
    const QString plate = firstCapture(compactText(text), kShortPlatePattern);
    return plate.isEmpty() ? QString() : sanitizeFileName(plate + QStringLiteral("_车牌"));
}

}  // namespace

void appendField(QList<FieldEntry> &fields, const QString &label, const QString &value)
{
    // An empty check result also becomes the marker rather than a blank row.
    fields.append({label, value.isEmpty() ? kUnrecognised : value});
}

// The table is a function-local static that is built on first call and never modified, so pointers
// to its rows stay valid for the rest of the program. The row order here differs from menu order.
const std::vector<DocumentExtractor> &documentExtractors()
{
    // key, label, default hotkey, menu order, title, words, named, hinted, fields, file name,
    // content name.
    static const std::vector<DocumentExtractor> table = {
        {QStringLiteral("id_card"), QStringLiteral("身份证"), QStringLiteral("ctrl+alt+i"), 0,
         QStringLiteral("身份证信息提取"), words({"公民身份", "居民身份证"}), nullptr, idCardHinted, idCardFields,
         QStringLiteral("身份证"), idCardContentName},
        {QStringLiteral("business_license"), QStringLiteral("营业执照"), QStringLiteral("无"), 4,
         QStringLiteral("营业执照信息提取"), words({"营业执照", "统一社会信用代码", "法定代表人"}), nullptr, nullptr,
         businessLicenseFields, QStringLiteral("营业执照"), businessLicenseContentName},
        {QStringLiteral("invoice"), QStringLiteral("发票"), QStringLiteral("无"), 5, QStringLiteral("发票信息提取"),
         words({"发票", "购买方", "销售方", "价税合计"}), nullptr, nullptr, invoiceFields, QStringLiteral("发票"),
         invoiceContentName},
        {QStringLiteral("driver_license"), QStringLiteral("驾驶证"), QStringLiteral("无"), 2,
         QStringLiteral("驾驶证信息提取"), words({"驾驶证", "准驾车型", "初次领证"}), nullptr, nullptr,
         driverLicenseFields, QStringLiteral("驾驶证"), nullptr},
        {QStringLiteral("vehicle_license"), QStringLiteral("行驶证"), QStringLiteral("无"), 3,
         QStringLiteral("行驶证信息提取"), words({"行驶证", "车辆类型", "车辆识别代号", "发动机号"}), nullptr, nullptr,
         vehicleLicenseFields, QStringLiteral("行驶证"), nullptr},
        {QStringLiteral("express"), QStringLiteral("快递单"), QStringLiteral("无"), 6, QStringLiteral("快递单信息提取"),
         words({"快递", "运单", "收件", "寄件"}), nullptr, nullptr, expressFields, QStringLiteral("快递单"),
         expressContentName},
        {QStringLiteral("bank_card"), QStringLiteral("银行卡"), QStringLiteral("无"), 1,
         QStringLiteral("银行卡信息提取"), words({"银行卡", "借记卡", "信用卡"}), bankNamed, nullptr, bankCardFields,
         QStringLiteral("银行卡"), nullptr},
        // A plate picture without a plate read is named "车牌_车牌".
        {QStringLiteral("plate"),
         QStringLiteral("车牌"),
         QStringLiteral("无"),
         7,
         QStringLiteral("车牌识别"),
         {},
         nullptr,
         plateHinted,
         plateFields,
         QStringLiteral("车牌_车牌"),
         plateContentName},
    };
    return table;
}

QList<ExtractType> extractTypes()
{
    std::vector<const DocumentExtractor *> rows;
    for (const DocumentExtractor &row : documentExtractors())
        rows.push_back(&row);
    // Sorting pointers leaves the table untouched. No two rows share a menuOrder, so the unstable
    // sort still gives one fixed order: id card, bank card, driving licence, vehicle licence,
    // business licence, invoice, express waybill, plate.
    std::sort(rows.begin(), rows.end(),
              [](const DocumentExtractor *a, const DocumentExtractor *b) { return a->menuOrder < b->menuOrder; });
    QList<ExtractType> types;
    for (const DocumentExtractor *row : rows)
        types.append({row->key, row->label, row->defaultHotkey});
    return types;
}

QList<QPair<QString, QString>> extractMenuEntries()
{
    QList<QPair<QString, QString>> entries;
    // Each pair holds the label first and the key second, in menu order.
    for (const ExtractType &type : extractTypes())
        entries.append({type.label, type.key});
    return entries;
}

const DocumentExtractor *findExtractor(const QString &key)
{
    // A linear search with exact, case-sensitive key comparison; an unknown key gives nullptr,
    // which callers must check.
    for (const DocumentExtractor &row : documentExtractors()) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

bool DocumentExtractor::namedIn(const QString &text) const
{
    // Title words are matched case-sensitively anywhere in the text, and the named callback is
    // asked only when none of them appears. The plate row has neither, so it is never named this
    // way.
    for (const QString &word : words) {
        if (text.contains(word))
            return true;
    }
    return named && named(text);
}

QString DocumentExtractor::fileNameFor(const QString &text) const
{
    // A row without a content namer, or whose namer returns empty, gets the fixed fileName; for
    // example, a driving licence is always named 驾驶证.
    const QString name = contentName ? contentName(text) : QString();
    return name.isEmpty() ? fileName : name;
}

}  // namespace features
