// Recognising the chosen pages of one PDF, with an optional searchable PDF. The questions and
// the result are the GUI thread's; the pages are rendered and recognised on a worker.
#include "mainwindow/WindowController.h"

#include "documents/PdfDocument.h"
#include "documents/SearchablePdfFile.h"
#include "engine/EngineHolder.h"
#include "features/SaveFolder.h"
#include "http/OcrHttpServer.h"
#include "mainwindow/DocumentFlow.h"
#include "mainwindow/DocumentWork.h"
#include "mainwindow/PageRecognition.h"

#include <QFileInfo>

#include <utility>

bool WindowController::flowMayAsk()
{
    // The window shows one job at a time, and the engine serves one user: a job running
    // refuses a flow before it asks anything (a request that comes while the questions are
    // open still gets the engine first, and the flow is refused once they are answered).
    if (!busy && engineIdle())
        return true;
    warn(QStringLiteral("上一次识别尚未完成，请稍候..."));
    return false;
}

bool WindowController::beginDocumentFlow()
{
    // The flow holds the engine once its questions are answered, while its pages are read; a
    // recognition started meanwhile (a hotkey, a drop, a pasted path, a request of the HTTP
    // service) is refused rather than take it between pages. While the questions are open
    // the engine stays free: the service goes on answering behind the modal dialog.
    std::shared_ptr<EngineClaim> claim = busy ? nullptr : claimEngine();
    if (!claim) {
        warn(QStringLiteral("上一次识别尚未完成，请稍候..."));
        return false;
    }
    flowClaim_ = std::move(claim);
    setBusy(true);
    return true;
}

void WindowController::endDocumentFlow()
{
    flowClaim_.reset();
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

void WindowController::saveSearchablePdf(const QString &caption, const QString &pdfPath,
                                         const std::shared_ptr<SearchablePdfFile> &document, int pages,
                                         bool inBatch, const std::function<void(const QString &line)> &then)
{
    // A folder the user cannot write to is replaced by the documents folder.
    const QString name = QFileInfo(pdfPath).fileName();
    const QString path = prompts->chooseFileToSave(
        caption, features::writableSaveProposal(documentflow::proposedSearchablePdfPath(pdfPath)),
        QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty()) {
        then(inBatch ? QStringLiteral("\n[PDF] 用户取消保存: %1\n").arg(name) : QString());
        return;
    }
    // The pages are in the document already; ending it and copying it to its place takes a
    // while for a long one: off the GUI thread too.
    auto outcome = std::make_shared<documentflow::SearchablePdfWrite>(documentflow::SearchablePdfWrite::Written);
    runOffGui([path, document, outcome] { *outcome = documentflow::writeSearchablePdf(path, *document); },
              [this, path, name, pages, inBatch, then, outcome] {
                  switch (*outcome) {
                  case documentflow::SearchablePdfWrite::BuildFailed:
                      if (inBatch)
                          return then(QStringLiteral("\n[错误] 生成 PDF 失败: %1\n").arg(name));
                      warn(QStringLiteral("生成 PDF 失败"));
                      return then(QString());
                  case documentflow::SearchablePdfWrite::WriteFailed:
                      if (inBatch)
                          return then(QStringLiteral("\n[错误] 无法保存 PDF: %1\n").arg(path));
                      warn(QStringLiteral("无法保存 PDF 文件"));
                      return then(QString());
                  case documentflow::SearchablePdfWrite::Written:
                      break;
                  }
                  if (inBatch)
                      return then(QStringLiteral("\n[PDF] 已保存 %1 (%2 页)\n")
                                      .arg(QFileInfo(path).fileName(), QString::number(pages)));
                  prompts->message(WindowPrompts::Box::Information, QStringLiteral("成功"),
                                   QStringLiteral("可搜索 PDF 已保存至:\n") + path);
                  then(QString());
              },
              flowClaim_);
}

// What the PDF flow gathers from its pages as they come back.
struct WindowController::PdfRun {
    QString path;
    QString base;
    bool onePage = false;
    int selected = 0;             // pages in the selection
    int position = 0;             // the selection's entries started so far
    bool anyRendered = false;
    QString combined;
    // The searchable PDF, written page by page on the worker, and how many pages it keeps.
    std::shared_ptr<SearchablePdfFile> document;
    int documentPages = 0;
    std::vector<OcrBlock> singleBlocks;
    PageDone onlyPage;            // the one-page branch's page
    QString failure;
};

void WindowController::processPdf(const QString &path)
{
    if (!engine_) {
        warn(QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    if (!flowMayAsk())
        return;

    int pageCount = 0;
    {
        // Nothing stays open while a dialog runs its event loop: the page count is all the
        // dialogs need, and the worker opens the document again for its pages.
        const PdfDocument document(path);
        if (!document.isOpen()) {
            warn(QStringLiteral("无法加载 PDF 文件"));
            return;
        }
        pageCount = document.pageCount();
    }
    if (pageCount <= 0) {
        warn(QStringLiteral("PDF 文件没有页面"));
        return;
    }

    // A text that names no page of this document is asked for again, with the pages it has.
    QVector<int> pages;
    WindowPrompts::PageChoice choice;
    for (;;) {
        choice = prompts->askPdfPages(pageCount, choice.selection);
        if (!choice.accepted)
            return;
        if (pageCount == 1) {
            pages = {0};
            break;
        }
        pages = collapseRepeatedPages(parsePageSelection(choice.selection, pageCount));
        if (!pages.isEmpty())
            break;
        warn(QStringLiteral("无效的页码输入\n\nPDF 共 %1 页，请输入 1-%1 之间的页码，或 all。").arg(pageCount));
    }
    if (!beginDocumentFlow())
        return;
    auto run = std::make_shared<PdfRun>();
    run->path = path;
    run->base = QFileInfo(path).completeBaseName();
    run->onePage = pageCount == 1;

    DocumentWork work;
    work.path = path;
    work.pdf = true;
    work.layoutMode = options_.layout_mode;
    work.strategy = options_.layout_strategy;
    work.keepPng = autoSavesPicture();
    if (choice.searchable) {
        run->document = std::make_shared<SearchablePdfFile>("[mainwindow]");
        work.searchable = run->document;
    }
    // The remaining pages would meet the same engine; what was read so far is kept.
    work.stopAtFailure = true;
    work.pages = pages;
    run->selected = work.pages.size();
    const bool autoSaveOn = options_.auto_save;

    // The one-page branch shows neither progress nor page statuses.
    if (!run->onePage)
        emit progressStarted(run->selected);
    WorkHandlers handlers;
    handlers.opened = [run](bool opened) {
        if (!opened)
            run->failure = QStringLiteral("无法加载 PDF 文件");
    };
    handlers.started = [this, run](int) {
        if (run->onePage)
            return;
        emit progressValue(run->position);
        ++run->position;
        setStatus(QStringLiteral("正在识别 PDF 第 %1/%2 页").arg(run->position).arg(run->selected));
    };
    handlers.done = [this, run, autoSaveOn](const PageDone &done) {
        if (done.status == PageDone::NotRendered)
            return;
        run->anyRendered = true;
        if (done.status == PageDone::Failed) {
            run->failure = run->onePage ? QStringLiteral("识别失败: ") + done.error
                                        : QStringLiteral("第 %1 页识别失败: %2").arg(done.page + 1).arg(done.error);
            return;
        }
        const PageDone &page = done;
        // The marker heads its page, as in the batch flow.
        if (run->selected > 1)
            run->combined += QStringLiteral("\n--- 第 ") + QString::number(done.page + 1) + QStringLiteral(" 页 ---\n");
        run->combined += page.text;
        if (run->selected == 1)
            run->singleBlocks = page.blocks;
        if (run->onePage)
            run->onlyPage = page;
        if (autoSaveOn)
            autoSave(done.png, page.text, page.blocks,
                     run->base + QStringLiteral("_page") + QString::number(done.page + 1));
        // The one-page branch keeps no searchable PDF of a page without text.
        if (run->document && (!run->onePage || !page.blocks.empty()))
            ++run->documentPages;
        if (!run->onePage)
            emit progressValue(run->position);
    };
    handlers.ended = [this, run] {
        // The pages are read: the engine is free again while the searchable PDF is asked for
        // and written.
        flowClaim_.reset();
        finishPdf(run);
    };
    startDocumentWork(work, handlers);
}

void WindowController::finishPdf(const std::shared_ptr<PdfRun> &run)
{
    const auto end = [this, run] {
        if (!run->onePage)
            emit progressEnded();
        if (!run->failure.isEmpty() && run->anyRendered)
            warn(run->failure);
        endDocumentFlow();
    };
    if (run->onePage) {
        if (!run->anyRendered) {
            warn(run->failure.isEmpty() ? QStringLiteral("无法渲染 PDF 页面") : run->failure);
            return endDocumentFlow();
        }
        if (!run->failure.isEmpty())
            return end();
        showFlowResult(run->onlyPage.text, run->onlyPage.blocks);
        if (run->documentPages == 0)
            return end();
        return saveSearchablePdf(QStringLiteral("保存可搜索 PDF"), run->path, run->document, run->documentPages,
                                 false, [end](const QString &) { end(); });
    }
    const auto show = [this, run, end] {
        // A combined text stands for several pages; it has no single table geometry to
        // export. A page that rendered but holds no text is an empty answer, not a page that
        // failed.
        if (!run->combined.isEmpty() || (run->anyRendered && run->failure.isEmpty()))
            showFlowResult(run->combined, run->singleBlocks);
        else if (run->failure.isEmpty() || !run->anyRendered)
            warn(run->failure.isEmpty() ? QStringLiteral("无法渲染 PDF 页面") : run->failure);
        end();
    };
    if (run->documentPages > 0)
        return saveSearchablePdf(QStringLiteral("保存可搜索 PDF"), run->path, run->document, run->documentPages,
                                 false, [show](const QString &) { show(); });
    show();
}
