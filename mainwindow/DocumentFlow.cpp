#include "mainwindow/DocumentFlow.h"

#include "documents/PdfTextLayer.h"
#include "features/AutoSave.h"
#include "features/HistoryStore.h"
#include "features/SaveFolder.h"
#include "mainwindow/MainWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

namespace documentflow {

QString proposedSearchablePdfPath(const QString &pdfPath)
{
    const QFileInfo info(pdfPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_ocr.pdf");
}

void autoSavePage(MainWindow &window, const QImage &image, const QString &text,
                  const std::vector<OcrBlock> &blocks, const QString &hint)
{
    features::AutoSaveOptions saveOptions;
    saveOptions.autoSave = window.options.auto_save;
    saveOptions.path = window.options.auto_save_path;
    saveOptions.dateFolders = window.options.auto_save_date_folders;
    saveOptions.saveImage = window.options.save_original_image;
    saveOptions.saveMarkdown = window.options.save_markdown;
    features::HistoryStore history;
    const features::AutoSaveOutcome outcome =
        features::autoSaveResult(saveOptions, image, text, blocks, hint, history);
    if (!outcome.failedPaths.isEmpty())
        window.showNotice(outcome.status);
    if (!outcome.historySaved)
        window.showNotice(QStringLiteral("历史记录保存失败"));
}

void showResult(MainWindow &window, const QString &text, const std::vector<OcrBlock> &blocks)
{
    const QPixmap keep = std::exchange(window.lastPixmap, QPixmap());
    window.lastBlocks = blocks;
    window.showTextResult(text);
    window.lastPixmap = keep;
}

SearchablePdfSave saveSearchablePdf(QWidget *parent, const QString &caption,
                                    const QString &proposedPath,
                                    const QVector<PdfPageData> &records)
{
    SearchablePdfSave out;
    out.path = QFileDialog::getSaveFileName(parent, caption, features::writableSaveProposal(proposedPath),
                                            QStringLiteral("PDF 文件 (*.pdf)"));
    if (out.path.isEmpty()) {
        out.result = SearchablePdfSave::Cancelled;
        return out;
    }
    QByteArray pdf;
    if (!PdfTextLayer::buildSearchablePdf(pdf, records)) {
        out.result = SearchablePdfSave::BuildFailed;
        return out;
    }
    // Written aside and renamed at the end, so a failed write never leaves a truncated
    // file where the user expects the result.
    QSaveFile file(out.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        out.result = SearchablePdfSave::WriteFailed;
        return out;
    }
    out.result = SearchablePdfSave::Saved;
    return out;
}

} // namespace documentflow
