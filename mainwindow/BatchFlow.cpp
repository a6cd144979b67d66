// Recognising several images and PDFs in one run into one text, on the GUI thread.
#include "mainwindow/WindowController.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "documents/PdfPageData.h"
#include "engine/EngineHolder.h"
#include "mainwindow/PageRecognition.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QMap>

namespace {

constexpr int kPdfDpi = 150;

} // namespace

void WindowController::processFiles(const QStringList &paths)
{
    if (!engine_) {
        warn(QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        const QString &path = paths.first();
        if (PdfDocument::isPdfFile(path)) {
            processPdf(path);
            return;
        }
        const QPixmap image(path);
        if (image.isNull()) {
            warn(QStringLiteral("无法加载图片: ") + path);
            return;
        }
        processImage(image);
        return;
    }

    if (!beginDocumentFlow())
        return;
    struct FlowEnd {
        WindowController *c;
        ~FlowEnd() { c->endDocumentFlow(); }
    } flowEnd{this};

    QStringList images, pdfs;
    for (const QString &path : paths)
        (PdfDocument::isPdfFile(path) ? pdfs : images) << path;
    // A PDF listed twice has one row of pages, so it is recognised once.
    pdfs.removeDuplicates();

    // One row per PDF that opens; the PDFs that do not open are left out of the batch.
    bool searchable = false;
    QMap<QString, QVector<int>> batchPages;   // PDF path -> pages to recognise
    if (!pdfs.isEmpty()) {
        QList<QPair<QString, int>> rows;
        for (const QString &pdf : qAsConst(pdfs)) {
            const int pageCount = pdfPageCount(pdf);
            if (pageCount >= 0)
                rows.append({pdf, pageCount});
        }
        const WindowPrompts::BatchChoice choice = prompts->askBatchPages(pdfs.size(), rows);
        if (!choice.accepted)
            return;
        searchable = choice.searchable;
        for (const auto &row : qAsConst(rows)) {
            // Counted again: the file may have changed while the dialog was open.
            const int pageCount = pdfPageCount(row.first);
            if (pageCount < 0)
                continue;
            batchPages.insert(row.first,
                              sortedUniquePages(parsePageSelection(choice.selections.value(row.first), pageCount)));
        }
    }

    int total = images.size();
    for (const QVector<int> &pages : qAsConst(batchPages))
        total += pages.size();
    emit progressStarted(qMax(total, 1));
    int counter = 0;
    QString combined;
    const bool layoutMode = options_.layout_mode;
    const std::string strategy = options_.layout_strategy;
    // The engine this flow started with stays alive to its end, whatever happens meanwhile.
    const std::shared_ptr<EngineHolder> engine = engine_;

    for (const QString &path : qAsConst(images)) {
        const QString name = QFileInfo(path).fileName();
        emit progressValue(counter);
        ++counter;
        setStatus(QStringLiteral("正在处理 %1/%2: %3").arg(QString::number(counter), QString::number(total), name));
        QCoreApplication::processEvents();

        const QImage image(path);
        if (image.isNull()) {
            combined += QStringLiteral("\n[错误] 无法加载图片: %1\n").arg(name);
            continue;
        }
        const PageOutcome page = recognizePage(*engine, image, layoutMode, strategy);
        if (page.status != PageOutcome::Recognised) {
            combined += QStringLiteral("\n[错误] 识别失败: %1 (%2)\n").arg(name, page.error);
            continue;
        }
        combined += QStringLiteral("\n=== %1 ===\n").arg(name) + page.text;
        if (options_.auto_save)
            autoSave(page.opaque, page.text, page.blocks, QFileInfo(path).completeBaseName());
        emit progressValue(counter);
        QCoreApplication::processEvents();
    }

    for (const QString &path : qAsConst(pdfs)) {
        const QVector<int> pages = batchPages.value(path);
        if (pages.isEmpty())
            continue;
        const QFileInfo source(path);
        const QString name = source.fileName();
        const QString base = source.completeBaseName();
        PdfDocument document(path);
        if (!document.isOpen()) {
            combined += QStringLiteral("\n[错误] 无法加载 PDF: %1\n").arg(name);
            continue;
        }
        combined += QStringLiteral("\n=== %1 ===\n").arg(name);
        QVector<PdfPageData> records;
        for (int p : pages) {
            emit progressValue(counter);
            ++counter;
            setStatus(QStringLiteral("正在处理 %1/%2: %3 第 %4 页")
                          .arg(QString::number(counter), QString::number(total), name,
                               QString::number(p + 1)));
            QCoreApplication::processEvents();

            const QImage rendered = document.renderPage(p, kPdfDpi);
            const QSizeF pageSize = document.pageSize(p);
            if (rendered.isNull()) {
                combined += QStringLiteral("\n[错误] 无法渲染第 %1 页\n").arg(p + 1);
                continue;
            }
            const PageOutcome page = recognizePage(*engine, rendered, layoutMode, strategy);
            if (page.status != PageOutcome::Recognised) {
                combined += QStringLiteral("\n[错误] 第 %1 页识别失败 (%2)\n").arg(p + 1).arg(page.error);
                continue;
            }
            combined += QStringLiteral("\n--- 第 %1 页 ---\n").arg(p + 1) + page.text;
            if (options_.auto_save)
                autoSave(page.opaque, page.text, page.blocks, base + QStringLiteral("_page") + QString::number(p + 1));
            if (searchable)
                records.append(PdfPageData{imageToPng(page.opaque), page.blocks, pageSize});
            emit progressValue(counter);
            QCoreApplication::processEvents();
        }

        document.close();
        if (searchable && !records.isEmpty())
            combined += saveSearchablePdf(QStringLiteral("保存可搜索 PDF - ") + name, path, records, true);
    }

    if (!combined.isEmpty())
        showFlowResult(combined, std::vector<OcrBlock>());
    setStatus(QStringLiteral("批量处理完成，共 %1 个文件").arg(total));
    emit progressEnded();
}
