/*
 * Runs a batch over several files. run() splits the paths into pictures and PDFs, opens the PDFs
 * off the GUI thread to count their pages, and asks once for the pages of each. start() then
 * builds one DocumentRun with every picture ahead of every PDF. next() hands the run's upcoming
 * file to the pool through startStep, and its report callbacks feed progress, the status line,
 * auto-save and the transcript. Each file's ended callback calls next() again, and the job gate
 * that start() takes is released only when next() finds no file left.
 */
#include "mainwindow/flows/BatchFlow.h"

#include "documents/FileKinds.h"
#include "mainwindow/flows/DocumentFlows.h"
#include "mainwindow/flows/PdfFlow.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/results/StatusLine.h"
#include "mainwindow/work/BackgroundWork.h"
#include "mainwindow/work/JobGate.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/PageLabel.h"
#include "pipeline/SearchablePdfOutput.h"
#include "settings/WindowOptions.h"

#include <QFileInfo>
#include <QMap>

void BatchFlow::run(const WindowParts &parts, DocumentFlows &steps, const QStringList &paths)
{
    // mayAsk only checks the gate without taking it; openPdfs holds it while the files open and
    // releases it before its callback, and start() takes it again for the run.
    if (!steps.mayAsk())
        return;

    QStringList images, pdfs;
    for (const QString &path : paths)
        (isPdfPath(path) ? pdfs : images) << path;
    // A PDF listed twice has one row of pages, so it is recognised once.
    pdfs.removeDuplicates();
    // With no PDF there is nothing to ask, so the pictures go straight to start() with no pages
    // and no searchable output.
    if (pdfs.isEmpty())
        return start(parts, steps, images, {}, {}, {}, false);

    // One row per PDF that opens; the PDFs that do not open are left out of the batch. They
    // are opened off the GUI thread, and stay open while the pages are asked for: the pages
    // chosen are read from the documents that were counted.
    steps.openPdfs(pdfs, [parts, &steps, images, pdfs](const PdfOpenings &openings) {
        QList<QPair<QString, int>> rows;
        QMap<QString, std::shared_ptr<PdfOpening>> documents;
        // openings holds one entry per deduplicated path, in the same order as pdfs, so index i
        // pairs them; a PDF that failed to open gets no row and therefore no pages.
        for (int i = 0; i < pdfs.size(); ++i)
            if (openings.at(i)->ok) {
                rows.append({pdfs[i], openings[i]->pageCount});
                documents.insert(pdfs[i], openings[i]);
            }
        const WindowPrompts::BatchChoice choice = parts.prompts().askBatchPages(pdfs.size(), rows);
        if (!choice.accepted)
            return;
        QStringList asked;
        QMap<QString, QVector<int>> batchPages;  // PDF path -> pages to recognise
        for (const auto &row : qAsConst(rows)) {
            asked << row.first;
            // A PDF with no selection entry gets an empty string, which parsePageSelection reads
            // as every page. The pages are then sorted and deduplicated: for a 5-page PDF,
            // "3,1-2,2" parses to 2,0,1,1 and becomes 0,1,2.
            batchPages.insert(row.first,
                              sortedUniquePages(parsePageSelection(choice.selections.value(row.first), row.second)));
        }
        start(parts, steps, images, asked, documents, batchPages, choice.searchable);
    });
}

void BatchFlow::start(const WindowParts &parts, DocumentFlows &steps, const QStringList &images,
                      const QStringList &pdfs, const QMap<QString, std::shared_ptr<PdfOpening>> &documents,
                      const QMap<QString, QVector<int>> &batchPages, bool searchable)
{
    // If another job took the gate while the question was open, the batch ends here with the
    // warning that begin() shows.
    if (!steps.begin())
        return;

    std::shared_ptr<BatchFlow> flow(new BatchFlow(parts, steps));
    flow->total_ = images.size();
    // total_ counts pictures plus chosen pages, the units progress advances by; qMax keeps the
    // progress range at least 1 when the total is zero.
    for (const QVector<int> &pages : batchPages)
        flow->total_ += pages.size();
    flow->searchable_ = searchable;
    steps.startProgress(qMax(flow->total_, 1));

    // All images first, then the PDFs, each group in the order given.
    const WindowOptions &o = parts.settings.options();
    DocumentWork common;
    common.layoutMode = o.layout_mode;
    common.strategy = o.layout_strategy;
    // Original images are kept only when auto-save will store them.
    common.keepPng = o.auto_save && o.save_original_image;
    QVector<DocumentWork> works;
    for (const QString &path : images) {
        DocumentWork work = common;
        work.path = path;
        works.append(work);
    }
    for (const QString &path : pdfs) {
        const QVector<int> pages = batchPages.value(path);
        if (pages.isEmpty())
            continue;
        DocumentWork work = common;
        work.path = path;
        work.pdf = true;
        work.opened = documents.value(path);
        work.pages = pages;
        works.append(work);
    }
    flow->run_ = std::make_shared<DocumentRun>(works, parts.work.stopFlag());
    flow->autoSave_ = o.auto_save;
    // This starts the first file; from then on, each file's ended callback drives the next one.
    flow->next();
}

void BatchFlow::next()
{
    DocumentWork *upcoming = run_->upcoming();
    if (!upcoming) {
        // No file left: the transcript is shown only if anything was written to it, and then
        // progress and the job gate end.
        if (!transcript_.text().isEmpty())
            steps_.showResult(transcript_.text(), std::vector<OcrBlock>());
        parts_.status.set(QStringLiteral("批量处理完成，共 %1 个文件").arg(total_));
        steps_.endProgress();
        parts_.job.end();
        return;
    }
    // Each PDF of the batch gets its own searchable PDF, written as its pages come.
    if (upcoming->pdf && searchable_)
        upcoming->searchable = std::shared_ptr<SearchablePdfOutput>(SearchablePdfOutput::temporary("[mainwindow]"));
    // What the GUI thread keeps of it; the document itself is the run's.
    DocumentWork work;
    work.path = upcoming->path;
    work.pdf = upcoming->pdf;
    work.searchable = upcoming->searchable;
    const QFileInfo source(work.path);
    const QString name = source.fileName();
    const QString base = source.completeBaseName();
    // Reset for each file, because report.done counts only the current PDF's recognised pages, and
    // that count becomes the saved page count.
    documentPages_ = 0;

    // Each callback holds self, so the flow outlives this call until the pool's work and its
    // reports are done.
    std::shared_ptr<BatchFlow> self = shared_from_this();
    transcript_.beginFile(name, work.pdf);
    WorkReport report;
    report.opened = [self](bool opened) { self->transcript_.opened(opened); };
    // A picture that cannot be read counts as started (it was tried) but advances nothing.
    if (!work.pdf) {
        steps_.progress(counter_);
        ++counter_;
        parts_.status.set(
            QStringLiteral("正在处理 %1/%2: %3").arg(QString::number(counter_), QString::number(total_), name));
    }
    report.started = [self, name](int page) {
        if (page < 0)
            return;
        self->steps_.progress(self->counter_);
        ++self->counter_;
        self->parts_.status.set(
            QStringLiteral("正在处理 %1/%2: %3 第 %4 页")
                .arg(QString::number(self->counter_), QString::number(self->total_), name, QString::number(page + 1)));
    };
    report.done = [self, base](const PageDone &done) {
        self->transcript_.page(done);
        // Only recognised items are saved and counted; failed or unrendered ones appear in the
        // transcript alone.
        if (done.status != RecognisedPage::Recognised)
            return;
        if (self->autoSave_)
            self->parts_.results.autoSave(done.png, done.text, done.blocks,
                                          done.page < 0 ? base : pageLabel(base, done.page));
        if (done.page >= 0 && self->searchable_)
            ++self->documentPages_;
        self->steps_.progress(self->counter_);
    };
    report.ended = [self, work, name] {
        // The searchable PDF is offered for saving only when it received a page. The save's
        // callback appends its outcome line, including a cancelled save, before moving on.
        if (!work.searchable || self->documentPages_ == 0)
            return self->next();
        self->steps_.saveSearchablePdf(QStringLiteral("保存可搜索 PDF - ") + name, work.path, work.searchable,
                                       self->documentPages_, true, [self](const QString &line) {
                                           self->transcript_.append(line);
                                           self->next();
                                       });
    };
    steps_.startStep(run_, report);
}

void BatchTranscript::beginFile(const QString &name, bool pdf)
{
    name_ = name;
    pdf_ = pdf;
}

void BatchTranscript::opened(bool ok)
{
    // A file that fails to open gets an error line. An opened PDF gets its heading now, while a
    // picture's heading waits for its text in page().
    if (!ok)
        text_ += pdf_ ? QStringLiteral("\n[错误] 无法加载 PDF: %1\n").arg(name_)
                      : QStringLiteral("\n[错误] 无法加载图片: %1\n").arg(name_);
    else if (pdf_)
        text_ += QStringLiteral("\n=== %1 ===\n").arg(name_);
}

void BatchTranscript::page(const PageDone &done)
{
    // A negative page is a picture: its heading goes with its text, or else an error line carries
    // the error it came back with.
    if (done.page < 0) {
        if (done.status != RecognisedPage::Recognised)
            text_ += QStringLiteral("\n[错误] 识别失败: %1 (%2)\n").arg(name_, done.error);
        else
            text_ += QStringLiteral("\n=== %1 ===\n").arg(name_) + done.text;
        return;
    }
    // Pages are numbered from one in the text, so page 0 is written as 1.
    switch (done.status) {
    case RecognisedPage::NotRendered:
        text_ += QStringLiteral("\n[错误] 无法渲染第 %1 页\n").arg(done.page + 1);
        return;
    case RecognisedPage::Failed:
        text_ += QStringLiteral("\n[错误] 第 %1 页识别失败 (%2)\n").arg(done.page + 1).arg(done.error);
        return;
    case RecognisedPage::Recognised:
        text_ += QStringLiteral("\n--- 第 %1 页 ---\n").arg(done.page + 1) + done.text;
        return;
    }
}
