// Recognising several images and PDFs in one run into one text. The questions and the result
// are the GUI thread's; the files are read and recognised on a worker, one after another.
#include "mainwindow/WindowController.h"

#include "documents/FileKinds.h"
#include "documents/SearchablePdfFile.h"
#include "engine/EngineHolder.h"
#include "mainwindow/DocumentWork.h"
#include "mainwindow/PageRecognition.h"

#include <QFileInfo>
#include <QImage>
#include <QMap>

// What the batch gathers as its files come back.
struct WindowController::BatchRun {
    QVector<DocumentWork> works;
    int next = 0;                 // the work to start next
    int total = 0;
    int counter = 0;              // items (images and pages) started so far
    bool searchable = false;
    bool autoSave = false;
    QString combined;
    int documentPages = 0;         // pages in the searchable PDF of the PDF being read
};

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
        if (isPdfPath(path)) {
            processPdf(path);
            return;
        }
        processImageFile(path);
        return;
    }

    if (!flowMayAsk())
        return;

    QStringList images, pdfs;
    for (const QString &path : paths)
        (isPdfPath(path) ? pdfs : images) << path;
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

    if (!beginDocumentFlow())
        return;
    auto run = std::make_shared<BatchRun>();
    run->total = images.size();
    for (const QVector<int> &pages : qAsConst(batchPages))
        run->total += pages.size();
    run->searchable = searchable;
    emit progressStarted(qMax(run->total, 1));

    // All images first, then the PDFs, each group in the order given.
    DocumentWork common;
    common.layoutMode = options_.layout_mode;
    common.strategy = options_.layout_strategy;
    common.keepPng = autoSavesPicture();
    for (const QString &path : qAsConst(images)) {
        DocumentWork work = common;
        work.path = path;
        run->works.append(work);
    }
    for (const QString &path : qAsConst(pdfs)) {
        const QVector<int> pages = batchPages.value(path);
        if (pages.isEmpty())
            continue;
        DocumentWork work = common;
        work.path = path;
        work.pdf = true;
        work.pages = pages;
        run->works.append(work);
    }
    run->autoSave = options_.auto_save;
    nextBatchWork(run);
}

void WindowController::nextBatchWork(const std::shared_ptr<BatchRun> &run)
{
    if (run->next >= run->works.size()) {
        if (!run->combined.isEmpty())
            showFlowResult(run->combined, std::vector<OcrBlock>());
        setStatus(QStringLiteral("批量处理完成，共 %1 个文件").arg(run->total));
        emit progressEnded();
        endDocumentFlow();
        return;
    }
    DocumentWork work = run->works[run->next++];
    const QFileInfo source(work.path);
    const QString name = source.fileName();
    const QString base = source.completeBaseName();
    // Each PDF of the batch gets its own searchable PDF, written as its pages come.
    if (work.pdf && run->searchable)
        work.searchable = std::make_shared<SearchablePdfFile>("[mainwindow]");
    run->documentPages = 0;

    WorkHandlers handlers;
    handlers.opened = [run, work, name](bool opened) {
        if (!opened)
            run->combined += work.pdf ? QStringLiteral("\n[错误] 无法加载 PDF: %1\n").arg(name)
                                      : QStringLiteral("\n[错误] 无法加载图片: %1\n").arg(name);
        else if (work.pdf)
            run->combined += QStringLiteral("\n=== %1 ===\n").arg(name);
    };
    // A picture that cannot be read counts as started (it was tried) but advances nothing.
    if (!work.pdf) {
        emit progressValue(run->counter);
        ++run->counter;
        setStatus(QStringLiteral("正在处理 %1/%2: %3").arg(QString::number(run->counter), QString::number(run->total), name));
    }
    handlers.started = [this, run, name](int page) {
        if (page < 0)
            return;
        emit progressValue(run->counter);
        ++run->counter;
        setStatus(QStringLiteral("正在处理 %1/%2: %3 第 %4 页")
                      .arg(QString::number(run->counter), QString::number(run->total), name, QString::number(page + 1)));
    };
    handlers.done = [this, run, name, base](const PageDone &done) {
        const PageDone &page = done;
        if (done.page < 0) {
            if (done.status != PageDone::Recognised) {
                run->combined += QStringLiteral("\n[错误] 识别失败: %1 (%2)\n").arg(name, page.error);
                return;
            }
            run->combined += QStringLiteral("\n=== %1 ===\n").arg(name) + page.text;
            if (run->autoSave)
                autoSave(done.png, page.text, page.blocks, base);
        } else {
            if (done.status == PageDone::NotRendered) {
                run->combined += QStringLiteral("\n[错误] 无法渲染第 %1 页\n").arg(done.page + 1);
                return;
            }
            if (done.status == PageDone::Failed) {
                run->combined += QStringLiteral("\n[错误] 第 %1 页识别失败 (%2)\n").arg(done.page + 1).arg(page.error);
                return;
            }
            run->combined += QStringLiteral("\n--- 第 %1 页 ---\n").arg(done.page + 1) + page.text;
            if (run->autoSave)
                autoSave(done.png, page.text, page.blocks, base + QStringLiteral("_page") + QString::number(done.page + 1));
            if (run->searchable)
                ++run->documentPages;
        }
        emit progressValue(run->counter);
    };
    handlers.ended = [this, run, work, name] {
        // After the last file the engine is free again, while its searchable PDF is asked for.
        if (run->next >= run->works.size())
            flowClaim_.reset();
        if (!work.searchable || run->documentPages == 0)
            return nextBatchWork(run);
        saveSearchablePdf(QStringLiteral("保存可搜索 PDF - ") + name, work.path, work.searchable, run->documentPages,
                          true,
                          [this, run](const QString &line) {
                              run->combined += line;
                              nextBatchWork(run);
                          });
    };
    startDocumentWork(work, handlers);
}
