// Export of the shown result to a file whose suffix picks the format.
#include "mainwindow/ResultExport.h"

#include "documents/OfficeWriters.h"
#include "features/AutoSave.h"
#include "features/TypeDetection.h"
#include "layout/TableGrid.h"
#include "layout/TableText.h"
#include "mainwindow/MainWindow.h"

#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextEdit>
#include <QTextStream>

// Only the five listed formats are accepted; any other setting, including an empty one, falls back
// to txt, which is also the default order in exportFilterList.
QString preferredExportFormat(const QString &setting)
{
    static const QStringList known = {QStringLiteral("xlsx"), QStringLiteral("docx"), QStringLiteral("md"),
                                      QStringLiteral("csv"), QStringLiteral("json")};
    return known.contains(setting) ? setting : QStringLiteral("txt");
}

// Puts the preferred format's filter first so the save dialog preselects it, with the other five
// after it; an unknown format gives the txt order.
QString exportFilterList(const QString &format)
{
    if (format == QLatin1String("xlsx"))
        return QStringLiteral("Excel 表格 (*.xlsx);;Word 表格 (*.docx);;CSV/Excel (*.csv);;Markdown (*.md);;文本文件 (*.txt);;JSON (*.json)");
    if (format == QLatin1String("docx"))
        return QStringLiteral("Word 表格 (*.docx);;Excel 表格 (*.xlsx);;CSV/Excel (*.csv);;Markdown (*.md);;文本文件 (*.txt);;JSON (*.json)");
    if (format == QLatin1String("md"))
        return QStringLiteral("Markdown (*.md);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;文本文件 (*.txt);;CSV/Excel (*.csv);;JSON (*.json)");
    if (format == QLatin1String("csv"))
        return QStringLiteral("CSV/Excel (*.csv);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;文本文件 (*.txt);;Markdown (*.md);;JSON (*.json)");
    if (format == QLatin1String("json"))
        return QStringLiteral("JSON (*.json);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;文本文件 (*.txt);;Markdown (*.md);;CSV/Excel (*.csv)");
    return QStringLiteral("文本文件 (*.txt);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;Markdown (*.md);;CSV/Excel (*.csv);;JSON (*.json)");
}

QString exportTextContent(const QString &path, const QString &text, const QDateTime &now)
{
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".md")))
        return textToMarkdownTable(text);
    if (lower.endsWith(QLatin1String(".csv")))
        return textToCsv(text);
    if (lower.endsWith(QLatin1String(".json"))) {
        QJsonObject object;
        object.insert(QStringLiteral("text"), text);
        // The pattern has no zone part, so the time is written as the QDateTime holds it.
        object.insert(QStringLiteral("time"), now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    }
    return text;
}

// Rows come from the block positions first; only when those yield no grid is the editor text
// parsed as a table.
QVector<QStringList> exportTableRows(const std::vector<OcrBlock> &blocks, const QString &text)
{
    QVector<QStringList> rows = buildTableGrid(blocks);
    if (rows.isEmpty())
        rows = parseTextTable(text);
    return rows;
}

void MainWindow::onExportClicked()
{
    const QString title = QStringLiteral("导出");
    const QString text = resultEdit ? resultEdit->toPlainText() : QString();
    if (text.trimmed().isEmpty()) {
        QMessageBox::information(this, title, QStringLiteral("当前没有可导出的识别结果。"), QMessageBox::Ok);
        return;
    }
    const QString format = preferredExportFormat(options.default_export_format);
    // The proposed file sits in the auto-save root and ends with the preferred suffix, matching
    // the first filter offered.
    const QString proposed = features::autoSaveRoot(options.auto_save_path) + QLatin1Char('/')
                             + features::makeBaseName(features::suggestBaseName(text, lastBlocks, QStringLiteral("OCR")))
                             + QLatin1Char('.') + format;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出识别结果"), proposed,
                                                      exportFilterList(format));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;

    // The suffix check ignores case, so REPORT.XLSX is also written as a workbook.
    const bool xlsx = path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
    if (xlsx || path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) {
        const QVector<QStringList> rows = exportTableRows(lastBlocks, text);
        // Word and Excel need rows; with neither a block grid nor a text table that can be parsed,
        // nothing is written.
        if (rows.isEmpty()) {
            QMessageBox::warning(this, title, QStringLiteral("当前结果没有可还原的表格结构。"), QMessageBox::Ok);
            return;
        }
        if (xlsx ? writeXlsx(path, rows) : writeDocx(path, rows))
            QMessageBox::information(this, title, QStringLiteral("已导出表格文件。"), QMessageBox::Ok);
        else
            QMessageBox::warning(this, title, QStringLiteral("无法写入表格文件。"), QMessageBox::Ok);
        return;
    }

    // CSV rows already end in CR LF and must not get a second line-end translation.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    QSaveFile file(path);
    if (!file.open(csv ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::warning(this, title, QStringLiteral("无法写入文件。"), QMessageBox::Ok);
        return;
    }
    {
        // The stream lives in its own scope so it has flushed and let go of the file before commit
        // decides whether the write reached the disk.
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        stream << exportTextContent(path, text);
        stream.flush();
    }
    // The file replaces the old one only when every byte got there; a full disk is an
    // error, not an export.
    if (!file.commit()) {
        QMessageBox::warning(this, title, QStringLiteral("无法写入文件。"), QMessageBox::Ok);
        return;
    }
    QMessageBox::information(this, title, QStringLiteral("已导出。"), QMessageBox::Ok);
}
