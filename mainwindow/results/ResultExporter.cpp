#include "mainwindow/results/ResultExporter.h"

#include "documents/OfficeWriters.h"
#include "features/AutoSave.h"
#include "features/ResultExport.h"
#include "features/SaveFolder.h"
#include "features/TypeDetection.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/results/ResultPresenter.h"
#include "platform/FileWriting.h"

void ResultExporter::exportResult(const QString &text)
{
    // The save dialog is named after the action; every box of the export is titled "导出".
    const auto box = [this](WindowPrompts::Box kind, const QString &message) {
        view_.prompts().message(kind, QStringLiteral("导出"), message);
    };
    if (text.trimmed().isEmpty()) {
        box(WindowPrompts::Box::Information, QStringLiteral("当前没有可导出的识别结果。"));
        return;
    }
    const QString format = preferredExportFormat(settings_.options().default_export_format);
    const QString proposed =
        features::autoSaveRoot(settings_.options().auto_save_path) + QLatin1Char('/') +
        features::makeBaseName(features::suggestBaseName(text, results_.lastBlocks(), QStringLiteral("OCR"))) +
        QLatin1Char('.') + format;
    const QString path = view_.prompts().chooseFileToSave(
        QStringLiteral("导出识别结果"), features::writableSaveProposal(proposed), exportFilterList(format));
    if (path.isEmpty())
        return;

    const bool xlsx = path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
    if (xlsx || path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) {
        const QVector<QStringList> rows = exportTableRows(results_.lastBlocks(), text);
        if (rows.isEmpty()) {
            box(WindowPrompts::Box::Warning, QStringLiteral("当前结果没有可还原的表格结构。"));
            return;
        }
        if (xlsx ? writeXlsx(path, rows) : writeDocx(path, rows))
            box(WindowPrompts::Box::Information, QStringLiteral("已导出表格文件。"));
        else
            box(WindowPrompts::Box::Warning, QStringLiteral("无法写入表格文件。"));
        return;
    }

    // UTF-8 without byte-order mark, line ends as they are (CSV rows already end in CR LF).
    // The file replaces the old one only when every byte got there; a full disk is an
    // error, not an export.
    if (!writeReplacing(path, exportTextContent(path, text).toUtf8())) {
        box(WindowPrompts::Box::Warning, QStringLiteral("无法写入文件。"));
        return;
    }
    box(WindowPrompts::Box::Information, QStringLiteral("已导出。"));
}
