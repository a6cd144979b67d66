// Recognising the chosen pages of one PDF on the GUI thread, with an optional searchable PDF.
#include "mainwindow/WindowController.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "engine/EngineHolder.h"
#include "features/SaveFolder.h"
#include "http/OcrHttpServer.h"
#include "mainwindow/DocumentFlow.h"
#include "mainwindow/PageRecognition.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <utility>

namespace {

constexpr int kPdfDpi = 150;

} // namespace

bool WindowController::beginDocumentFlow()
{
    // The flow holds the engine across event-loop turns; a recognition started meanwhile (a
    // hotkey, a drop, a pasted path) would fight it for it. A request of the HTTP service
    // recognising on its worker would take the engine between pages.
    if (busy || !engineIdle() || (httpServer_ && httpServer_->recognising())) {
        warn(QStringLiteral("上一次识别尚未完成，请稍候..."));
        return false;
    }
    setBusy(true);
    return true;
}

void WindowController::endDocumentFlow()
{
    setBusy(false);
}

void WindowController::showFlowResult(const QString &text, const std::vector<OcrBlock> &blocks)
{
    // The pages were saved one by one, so the display must not save the text once more
    // together with an unrelated earlier image; and exports take their table from these
    // blocks, not from an earlier recognition.
    const QPixmap keep = std::exchange(lastPixmap_, QPixmap());
    std::vector<OcrBlock> before = std::exchange(lastBlocks_, blocks);
    if (!showTextResult(text))
        lastBlocks_ = std::move(before);
    lastPixmap_ = keep;
}

QString WindowController::saveSearchablePdf(const QString &caption, const QString &pdfPath,
                                            const QVector<PdfPageData> &records, bool inBatch)
{
    // A folder the user cannot write to is replaced by the documents folder.
    const QString name = QFileInfo(pdfPath).fileName();
    const QString path = prompts->chooseFileToSave(
        caption, features::writableSaveProposal(documentflow::proposedSearchablePdfPath(pdfPath)),
        QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty())
        return inBatch ? QStringLiteral("\n[PDF] 用户取消保存: %1\n").arg(name) : QString();
    switch (documentflow::writeSearchablePdf(path, records)) {
    case documentflow::SearchablePdfWrite::BuildFailed:
        if (inBatch)
            return QStringLiteral("\n[错误] 生成 PDF 失败: %1\n").arg(name);
        warn(QStringLiteral("生成 PDF 失败"));
        return QString();
    case documentflow::SearchablePdfWrite::WriteFailed:
        if (inBatch)
            return QStringLiteral("\n[错误] 无法保存 PDF: %1\n").arg(path);
        warn(QStringLiteral("无法保存 PDF 文件"));
        return QString();
    case documentflow::SearchablePdfWrite::Written:
        break;
    }
    if (inBatch)
        return QStringLiteral("\n[PDF] 已保存 %1 (%2 页)\n").arg(QFileInfo(path).fileName(), QString::number(records.size()));
    prompts->message(WindowPrompts::Box::Information, QStringLiteral("成功"),
                     QStringLiteral("可搜索 PDF 已保存至:\n") + path);
    return QString();
}

void WindowController::processPdf(const QString &path)
{
    if (!engine_) {
        warn(QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    if (!beginDocumentFlow())
        return;
    struct FlowEnd {
        WindowController *c;
        ~FlowEnd() { c->endDocumentFlow(); }
    } flowEnd{this};

    PdfDocument document(path);
    if (!document.isOpen()) {
        warn(QStringLiteral("无法加载 PDF 文件"));
        return;
    }
    const int pageCount = document.pageCount();
    if (pageCount <= 0) {
        warn(QStringLiteral("PDF 文件没有页面"));
        return;
    }

    const QFileInfo source(path);
    const QString base = source.completeBaseName();
    const bool layoutMode = options_.layout_mode;
    const std::string strategy = options_.layout_strategy;
    // The engine this flow started with stays alive to its end, whatever happens meanwhile.
    const std::shared_ptr<EngineHolder> engine = engine_;

    const WindowPrompts::PageChoice choice = prompts->askPdfPages(pageCount);
    if (!choice.accepted)
        return;

    if (pageCount == 1) {
        const QImage rendered = document.renderPage(0, kPdfDpi);
        const QSizeF pageSize = document.pageSize(0);
        document.close();
        if (rendered.isNull()) {
            warn(QStringLiteral("无法渲染 PDF 页面"));
            return;
        }
        const PageOutcome page = recognizePage(*engine, rendered, layoutMode, strategy);
        if (page.status != PageOutcome::Recognised) {
            warn(QStringLiteral("识别失败: ") + page.error);
            return;
        }
        showFlowResult(page.text, page.blocks);
        if (options_.auto_save)
            autoSave(page.opaque, page.text, page.blocks, base + QStringLiteral("_page1"));
        if (choice.searchable && !page.blocks.empty()) {
            QVector<PdfPageData> records;
            records.append(PdfPageData{imageToPng(page.opaque), page.blocks, pageSize});
            saveSearchablePdf(QStringLiteral("保存可搜索 PDF"), path, records, false);
        }
        return;
    }

    const QVector<int> pages = collapseRepeatedPages(parsePageSelection(choice.selection, pageCount));
    if (pages.isEmpty()) {
        warn(QStringLiteral("无效的页码输入"));
        return;
    }

    const int n = pages.size();
    emit progressStarted(n);
    QString combined;
    QVector<PdfPageData> records;
    std::vector<OcrBlock> singleBlocks;
    QString failure;
    bool anyRendered = false;
    for (int i = 0; i < n; ++i) {
        const int p = pages[i];
        emit progressValue(i);
        setStatus(QStringLiteral("正在识别 PDF 第 %1/%2 页").arg(i + 1).arg(n));
        QCoreApplication::processEvents();

        const QImage rendered = document.renderPage(p, kPdfDpi);
        if (rendered.isNull())
            continue;
        anyRendered = true;
        const QSizeF pageSize = document.pageSize(p);
        const PageOutcome page = recognizePage(*engine, rendered, layoutMode, strategy);
        if (page.status != PageOutcome::Recognised) {
            // The remaining pages would meet the same engine; what was read so far is kept.
            failure = QStringLiteral("第 %1 页识别失败: %2").arg(p + 1).arg(page.error);
            break;
        }
        // The marker heads its page, as in the batch flow.
        if (n > 1)
            combined += QStringLiteral("\n--- 第 ") + QString::number(p + 1) + QStringLiteral(" 页 ---\n");
        combined += page.text;
        if (n == 1)
            singleBlocks = page.blocks;
        if (options_.auto_save)
            autoSave(page.opaque, page.text, page.blocks, base + QStringLiteral("_page") + QString::number(p + 1));
        if (choice.searchable)
            records.append(PdfPageData{imageToPng(page.opaque), page.blocks, pageSize});
        emit progressValue(i + 1);
        QCoreApplication::processEvents();
    }

    document.close();
    if (choice.searchable && !records.isEmpty())
        saveSearchablePdf(QStringLiteral("保存可搜索 PDF"), path, records, false);
    // A combined text stands for several pages; it has no single table geometry to export.
    // A page that rendered but holds no text is an empty answer, not a page that failed.
    if (!combined.isEmpty() || (anyRendered && failure.isEmpty()))
        showFlowResult(combined, singleBlocks);
    else if (failure.isEmpty())
        warn(QStringLiteral("无法渲染 PDF 页面"));
    emit progressEnded();
    if (!failure.isEmpty())
        warn(failure);
}
