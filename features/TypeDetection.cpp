#include "features/TypeDetection.h"

#include "features/DocumentTypes.h"
#include "features/FieldExtraction.h"
#include "layout/TableGrid.h"
#include "layout/TextCleanup.h"

#include <QRegularExpression>
#include <QStringList>

namespace features {

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (text.contains(QString::fromUtf8(w)))
            return true;
    }
    return false;
}

bool matches(const QString &text, const QString &pattern)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

bool gridIsTable(const QVector<QStringList> &grid)
{
    if (grid.size() < 2)
        return false;
    int fullRows = 0;
    for (const QStringList &row : grid) {
        int filled = 0;
        for (const QString &cell : row) {
            if (!cell.trimmed().isEmpty())
                ++filled;
        }
        if (filled >= 2)
            ++fullRows;
    }
    return fullRows >= 2;
}

} // namespace

QString detectDocumentType(const QString &text, const std::vector<OcrBlock> &blocks)
{
    const QString compact = compactText(text);

    if (containsAny(text, {"公民身份", "居民身份证"}))
        return QStringLiteral("id_card");
    if (containsAny(text, {"营业执照", "统一社会信用代码", "法定代表人"}))
        return QStringLiteral("business_license");
    if (containsAny(text, {"发票", "购买方", "销售方", "价税合计"}))
        return QStringLiteral("invoice");
    if (containsAny(text, {"驾驶证", "准驾车型", "初次领证"}))
        return QStringLiteral("driver_license");
    if (containsAny(text, {"行驶证", "车辆类型", "车辆识别代号", "发动机号"}))
        return QStringLiteral("vehicle_license");
    if (containsAny(text, {"快递", "运单", "收件", "寄件"}))
        return QStringLiteral("express");
    if (!findBankName(text).isEmpty() || containsAny(text, {"银行卡", "借记卡", "信用卡"}))
        return QStringLiteral("bank_card");
    // A bare number of the citizen-number form is weaker evidence than another document's
    // own title words: invoices carry taxpayer numbers and driving licences the holder's
    // number, and either can have this form. So it only decides once no keyword did.
    if (matches(compact, QStringLiteral(
            R"([1-9]\d{5}(18|19|20)\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])\d{3}[\dXx])")))
        return QStringLiteral("id_card");
    if (compact.size() <= 30 && matches(compact, QStringLiteral("[一-龥][A-Z][A-Z0-9]{5,6}")))
        return QStringLiteral("plate");
    if (gridIsTable(buildTableGrid(blocks)))
        return QStringLiteral("table");
    return QStringLiteral("text");
}

QString suggestBaseName(const QString &text, const std::vector<OcrBlock> &blocks,
                        const QString &fallback)
{
    const QString fixed = fixDigitConfusions(text);
    const QString type = detectDocumentType(fixed, blocks);
    QString fallbackBase = fallback.trimmed();
    if (fallbackBase.isEmpty())
        fallbackBase = QStringLiteral("OCR");

    if (type == QLatin1String("id_card")) {
        const IdCardInfo info = parseIdCard(fixed);
        if (!info.name.isEmpty())
            return sanitizeFileName(info.name + QStringLiteral("_身份证"));
        if (!info.idNumber.isEmpty())
            return sanitizeFileName(info.idNumber.right(6) + QStringLiteral("_身份证"));
        return QStringLiteral("身份证");
    }
    if (type == QLatin1String("plate")) {
        QString plate = firstCapture(compactText(fixed), QStringLiteral("([一-龥][A-Z][A-Z0-9]{5,6})"));
        if (plate.isEmpty())
            plate = QStringLiteral("车牌");
        return sanitizeFileName(plate + QStringLiteral("_车牌"));
    }
    if (type == QLatin1String("invoice")) {
        const QString amount = firstCapture(
            fixed, QStringLiteral(R"((?:价税合计|金额|小写)[:：￥\s]*([0-9]+(?:\.[0-9]{1,2})?))"));
        return sanitizeFileName(amount.isEmpty() ? QStringLiteral("发票") : QStringLiteral("发票_") + amount);
    }
    if (type == QLatin1String("express")) {
        QString phone = firstCapture(fixed, QStringLiteral(R"((1[3-9]\d[\s\-]?\d{4}[\s\-]?\d{4}))"));
        phone.remove(QRegularExpression(QStringLiteral(R"(\D)")));
        return sanitizeFileName(phone.isEmpty() ? QStringLiteral("快递单") : QStringLiteral("快递单_") + phone);
    }
    if (type == QLatin1String("business_license")) {
        const QString company = firstCapture(
            fixed, QStringLiteral(R"((?:名称|企业名称|公司名称)[:：]?\s*([^\n]{4,40}))"));
        return sanitizeFileName(company.isEmpty() ? QStringLiteral("营业执照")
                                                  : company + QStringLiteral("_营业执照"));
    }
    if (type == QLatin1String("bank_card"))
        return QStringLiteral("银行卡");
    if (type == QLatin1String("driver_license"))
        return QStringLiteral("驾驶证");
    if (type == QLatin1String("vehicle_license"))
        return QStringLiteral("行驶证");
    if (type == QLatin1String("table"))
        return QStringLiteral("表格识别");
    return sanitizeFileName(fallbackBase);
}

} // namespace features
