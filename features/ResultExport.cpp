// Export of the shown result to a file whose suffix picks the format.
#include "features/ResultExport.h"

#include "layout/TableGrid.h"
#include "layout/TableText.h"

#include <QJsonDocument>
#include <QJsonObject>

QString preferredExportFormat(const QString &setting)
{
    // Only these stored values are kept; any other value, an empty one included, becomes "txt".
    static const QStringList known = {QStringLiteral("xlsx"), QStringLiteral("docx"), QStringLiteral("md"),
                                      QStringLiteral("csv"), QStringLiteral("json")};
    return known.contains(setting) ? setting : QStringLiteral("txt");
}

// Each string is a Qt file-dialog filter list separated by ";;". The preferred format comes first,
// so the dialog selects it, and every list offers all six formats.
QString exportFilterList(const QString &format)
{
    if (format == QLatin1String("xlsx"))
        return QStringLiteral("Excel 表格 (*.xlsx);;Word 表格 (*.docx);;CSV/Excel (*.csv);;Markdown (*.md);;文本文件 "
                              "(*.txt);;JSON (*.json)");
    if (format == QLatin1String("docx"))
        return QStringLiteral("Word 表格 (*.docx);;Excel 表格 (*.xlsx);;CSV/Excel (*.csv);;Markdown (*.md);;文本文件 "
                              "(*.txt);;JSON (*.json)");
    if (format == QLatin1String("md"))
        return QStringLiteral("Markdown (*.md);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;文本文件 (*.txt);;CSV/Excel "
                              "(*.csv);;JSON (*.json)");
    if (format == QLatin1String("csv"))
        return QStringLiteral("CSV/Excel (*.csv);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;文本文件 (*.txt);;Markdown "
                              "(*.md);;JSON (*.json)");
    if (format == QLatin1String("json"))
        return QStringLiteral("JSON (*.json);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;文本文件 (*.txt);;Markdown "
                              "(*.md);;CSV/Excel (*.csv)");
    // "txt" and every unknown format get the list with the text filter first.
    return QStringLiteral(
        "文本文件 (*.txt);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;Markdown (*.md);;CSV/Excel (*.csv);;JSON (*.json)");
}

QString exportTextContent(const QString &path, const QString &text, const QDateTime &now)
{
    // The suffix is compared in lower case, so "Result.CSV" gets CSV. Any suffix not handled here,
    // "txt" and the office formats included, gets the text unchanged.
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".md")))
        return textToMarkdownTable(text);
    if (lower.endsWith(QLatin1String(".csv")))
        return textToCsv(text);
    if (lower.endsWith(QLatin1String(".json"))) {
        QJsonObject object;
        object.insert(QStringLiteral("text"), text);
        // The time is local and written without a zone or milliseconds, for example
        // "2024-03-05T14:07:09".
        object.insert(QStringLiteral("time"), now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    }
    return text;
}

QVector<QStringList> exportTableRows(const std::vector<OcrBlock> &blocks, const QString &text)
{
    // The layout of the recognised blocks is preferred; the text is parsed as a table only when
    // the blocks give no rows, for example when there are no blocks at all.
    QVector<QStringList> rows = buildTableGrid(blocks);
    if (rows.isEmpty())
        rows = parseTextTable(text);
    return rows;
}
