#include "mainwindow/flows/DocumentFlows.h"

#include "documents/FileKinds.h"
#include "engine/EngineHolder.h"
#include "features/SaveFolder.h"
#include "mainwindow/flows/DocumentWork.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/recognition/RecognitionRunner.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/work/BackgroundWork.h"
#include "mainwindow/work/GuiRelay.h"
#include "mainwindow/work/JobGate.h"
#include "pipeline/PageLabel.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/SearchablePdfOutput.h"
#include "settings/WindowOptions.h"

#include <QFileInfo>
#include <QMap>
#include <QPixmap>

#include <algorithm>

namespace {

// The searchable PDF proposed for a source PDF: beside it, base name + "_ocr.pdf".
QString proposedSearchablePath(const QString &pdfPath)
{
    const QFileInfo info(pdfPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_ocr.pdf");
}

enum class SaveOutcome { Written, BuildFailed, WriteFailed };

// Ends the searchable PDF that was written page by page and puts it at path; a failed write
// never leaves a truncated file there.
SaveOutcome finishAndSave(const QString &path, SearchablePdfOutput &document)
{
    if (!document.finish())
        return SaveOutcome::BuildFailed;
    QString error;
    if (!document.saveAs(path, &error)) {
        qWarning("[mainwindow] cannot save the searchable PDF %s: %s", qPrintable(path), qPrintable(error));
        return SaveOutcome::WriteFailed;
    }
    return SaveOutcome::Written;
}

// A page number as the user wrote it; anything that is not a base-10 integer counts as 0.
int pageNumber(const QString &piece)
{
    bool ok = false;
    const int n = piece.trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

// Recognising the chosen pages of one PDF: the page question (a text that names no page ends
// the flow with "无效的页码输入"), the pages read and recognised on the pool, each auto-saved as it comes,
// then the combined text and, on request, the searchable PDF. One object per run, kept alive
// by the work it handed to the pool.
class PdfFlow : public std::enable_shared_from_this<PdfFlow> {
public:
    // Runs the flow for the PDF at path; returns once its pages are handed to the pool (or it
    // ended before that).
    static void run(const WindowParts &parts, DocumentFlows &flows, const QString &path);

private:
    PdfFlow(const WindowParts &parts, DocumentFlows &flows, const QString &path)
        : parts_(parts), flows_(flows), path_(path)
    {}
    // Once the document is opened (or not) and its pages counted.
    static void opened(const WindowParts &parts, DocumentFlows &flows, const QString &path,
                       const std::shared_ptr<PdfOpening> &document);
    // The questions; false when the flow ends there.
    bool ask(int pageCount);
    void start(DocumentWork work);
    void onStarted();
    void onDone(const PageDone &done);
    void finish();
    // The end: progress away, the failure said (when a page was read), the window free.
    void end();
    void show();

    WindowParts parts_;
    DocumentFlows &flows_;
    QString path_;
    QString base_;
    bool onePage_ = false;
    bool searchable_ = false;
    QVector<int> pages_;
    int position_ = 0;  // the selection's entries started so far
    bool anyRendered_ = false;
    bool autoSave_ = false;
    QString combined_;
    // The searchable PDF, written page by page on the worker, and how many pages it keeps.
    std::shared_ptr<SearchablePdfOutput> document_;
    int documentPages_ = 0;
    std::vector<OcrBlock> singleBlocks_;
    PageDone onlyPage_;  // the one-page branch's page
    QString failure_;
};

// Recognising several images and PDFs in one run into one text: one question for the pages
// of every PDF, then all images and the chosen pages read one after another on the pool, each
// under a heading, each auto-saved as it comes, a searchable PDF per PDF on request, and
// every error as a line in the text. One object per run, kept alive by the work it handed to
// the pool.
class BatchFlow : public std::enable_shared_from_this<BatchFlow> {
public:
    // Runs the batch over two or more paths; returns once its first file is handed to the
    // pool (or it ended before that).
    static void run(const WindowParts &parts, DocumentFlows &flows, const QStringList &paths);

private:
    BatchFlow(const WindowParts &parts, DocumentFlows &flows) : parts_(parts), flows_(flows) {}
    // Once the questions are answered: the images, then the PDFs' chosen pages, read from
    // the documents opened to count them.
    static void start(const WindowParts &parts, DocumentFlows &flows, const QStringList &images,
                      const QStringList &pdfs, const QMap<QString, std::shared_ptr<PdfOpening>> &documents,
                      const QMap<QString, QVector<int>> &batchPages, bool searchable);
    void next();

    WindowParts parts_;
    DocumentFlows &flows_;
    std::shared_ptr<DocumentRun> run_;
    int total_ = 0;
    int counter_ = 0;  // items (images and pages) started so far
    bool searchable_ = false;
    bool autoSave_ = false;
    BatchTranscript transcript_;
    int documentPages_ = 0;  // pages in the searchable PDF of the PDF being read
};

}  // namespace

DocumentFlows::DocumentFlows(const WindowParts &parts, RecognitionRunner &recognition, QObject *parent)
    : QObject(parent), parts_(parts), recognition_(recognition)
{}

void DocumentFlows::processPdf(const QString &path)
{
    PdfFlow::run(parts_, *this, path);
}

void DocumentFlows::processFiles(const QStringList &paths)
{
    if (!engineReady() || paths.isEmpty())
        return;
    if (paths.size() > 1) {
        BatchFlow::run(parts_, *this, paths);
        return;
    }
    const QString &path = paths.first();
    if (isPdfPath(path))
        PdfFlow::run(parts_, *this, path);
    else
        recognition_.processImageFile(path);
}

void DocumentFlows::importFiles()
{
    if (!engineReady())
        return;
    const QStringList files = parts_.prompts().chooseFilesToOpen(
        QStringLiteral("选择图片或 PDF"),
        QStringLiteral("图片和 PDF 文件 (%1);;所有文件 (*.*)").arg(dialogPatterns(true)));
    if (!files.isEmpty())
        processFiles(files);
}

void DocumentFlows::warn(const QString &text)
{
    parts_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("警告"), text);
}

bool DocumentFlows::engineReady()
{
    if (parts_.work.engine())
        return true;
    warn(QStringLiteral("OCR 引擎未初始化"));
    return false;
}

bool DocumentFlows::mayAsk()
{
    if (!parts_.job.busy())
        return true;
    warn(JobGate::stillRunningText());
    return false;
}

bool DocumentFlows::begin()
{
    // The window shows one job at a time; the flow's pages take the engine in turns with the
    // requests of the HTTP service, a page a turn.
    if (parts_.job.begin())
        return true;
    warn(JobGate::stillRunningText());
    return false;
}

void DocumentFlows::openPdfs(const QStringList &pdfs, const std::function<void(const PdfOpenings &openings)> &then)
{
    // Asked for once mayAsk() allowed the flow: the window is free.
    parts_.job.begin();
    auto openings = std::make_shared<PdfOpenings>();
    std::shared_ptr<const std::atomic<bool>> stop = parts_.work.stopFlag();
    parts_.work.run(
        [pdfs, openings, stop] {
            for (const QString &pdf : pdfs)
                openings->push_back(
                    std::make_shared<PdfOpening>(openPdf(PageSource::pdfFile(pdf), [stop] { return stop->load(); })));
        },
        [this, openings, then] {
            parts_.job.end();
            then(*openings);
        });
}

void DocumentFlows::startStep(const std::shared_ptr<DocumentRun> &run, const WorkReport &report)
{
    std::shared_ptr<GuiRelay> relay = parts_.work.relay();
    std::shared_ptr<const std::atomic<bool>> stop = parts_.work.stopFlag();
    std::shared_ptr<EngineHolder> engine = parts_.work.engine();
    WorkReport told = report;
    // A page that waits for the engine is shown waiting, as the window's recognitions are.
    told.waiting = [&job = parts_.job](bool waiting) { job.setWaiting(waiting); };
    parts_.work.run([run, report = std::move(told), relay, engine] { run->step(*engine, report, *relay); },
                    [report, stop] {
                        // A flow stopped by teardown has nobody left to show its result to.
                        if (!*stop)
                            report.ended();
                    });
}

void DocumentFlows::saveSearchablePdf(const QString &caption, const QString &pdfPath,
                                      const std::shared_ptr<SearchablePdfOutput> &document, int pages, bool inBatch,
                                      const std::function<void(const QString &line)> &then)
{
    // A folder the user cannot write to is replaced by the documents folder.
    const QString name = QFileInfo(pdfPath).fileName();
    const QString path = parts_.prompts().chooseFileToSave(
        caption, features::writableSaveProposal(proposedSearchablePath(pdfPath)), QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty()) {
        then(inBatch ? QStringLiteral("\n[PDF] 用户取消保存: %1\n").arg(name) : QString());
        return;
    }
    // The pages are in the document already; ending it and copying it to its place takes a
    // while for a long one: off the GUI thread too.
    auto outcome = std::make_shared<SaveOutcome>(SaveOutcome::Written);
    parts_.work.run([path, document, outcome] { *outcome = finishAndSave(path, *document); },
                    [this, path, name, pages, inBatch, then, outcome] {
                        switch (*outcome) {
                        case SaveOutcome::BuildFailed:
                            if (inBatch)
                                return then(QStringLiteral("\n[错误] 生成 PDF 失败: %1\n").arg(name));
                            warn(QStringLiteral("生成 PDF 失败"));
                            return then(QString());
                        case SaveOutcome::WriteFailed:
                            if (inBatch)
                                return then(QStringLiteral("\n[错误] 无法保存 PDF: %1\n").arg(path));
                            warn(QStringLiteral("无法保存 PDF 文件"));
                            return then(QString());
                        case SaveOutcome::Written:
                            break;
                        }
                        if (inBatch)
                            return then(QStringLiteral("\n[PDF] 已保存 %1 (%2 页)\n")
                                            .arg(QFileInfo(path).fileName(), QString::number(pages)));
                        parts_.prompts().message(WindowPrompts::Box::Information, QStringLiteral("成功"),
                                                 QStringLiteral("可搜索 PDF 已保存至:\n") + path);
                        then(QString());
                    });
}

void DocumentFlows::showResult(const QString &text, const std::vector<OcrBlock> &blocks)
{
    // A null picture: the display saves nothing, and the exports take their table from these
    // blocks, not from an earlier recognition.
    parts_.results.showText(text, blocks, QPixmap());
}

// ---------------------------------------------------------------------------------------
// The PDF flow

void PdfFlow::run(const WindowParts &parts, DocumentFlows &flows, const QString &path)
{
    if (!flows.engineReady() || !flows.mayAsk())
        return;
    // The document stays open while the pages are asked for: the worker reads the pages
    // chosen from the document that was counted.
    flows.openPdfs({path},
                   [parts, &flows, path](const PdfOpenings &openings) { opened(parts, flows, path, openings.at(0)); });
}

void PdfFlow::opened(const WindowParts &parts, DocumentFlows &flows, const QString &path,
                     const std::shared_ptr<PdfOpening> &document)
{
    if (!document->ok) {
        const OpenFailure &failure = document->failure;
        flows.warn(failure.kind == OpenFailure::OverBudget
                       ? QStringLiteral("无法加载 PDF 文件: %1").arg(QString::fromStdString(failure.message()))
                       : QStringLiteral("无法加载 PDF 文件"));
        return;
    }
    const int pageCount = document->pageCount;
    if (pageCount == 0) {
        flows.warn(QStringLiteral("PDF 文件没有页面"));
        return;
    }
    std::shared_ptr<PdfFlow> flow(new PdfFlow(parts, flows, path));
    if (!flow->ask(pageCount) || !flows.begin())
        return;

    const WindowOptions &o = parts.settings.options();
    DocumentWork work;
    work.path = path;
    work.pdf = true;
    work.opened = document;
    work.pages = flow->pages_;
    work.layoutMode = o.layout_mode;
    work.strategy = o.layout_strategy;
    work.keepPng = o.auto_save && o.save_original_image;
    // The remaining pages would meet the same engine; what was read so far is kept.
    work.stopAtFailure = true;
    flow->start(work);
}

bool PdfFlow::ask(int pageCount)
{
    onePage_ = pageCount == 1;
    const WindowPrompts::PageChoice choice = parts_.prompts().askPdfPages(pageCount);
    if (!choice.accepted)
        return false;
    pages_ = onePage_ ? QVector<int>{0} : collapseRepeatedPages(parsePageSelection(choice.selection, pageCount));
    // A text that names no page of this document ends the flow.
    if (pages_.isEmpty()) {
        flows_.warn(QStringLiteral("无效的页码输入"));
        return false;
    }
    searchable_ = choice.searchable;
    return true;
}

void PdfFlow::start(DocumentWork work)
{
    base_ = QFileInfo(path_).completeBaseName();
    autoSave_ = parts_.settings.options().auto_save;
    if (searchable_) {
        document_ = std::shared_ptr<SearchablePdfOutput>(SearchablePdfOutput::temporary("[mainwindow]"));
        work.searchable = document_;
    }
    // The one-page branch shows neither progress nor page statuses.
    if (!onePage_)
        flows_.startProgress(pages_.size());
    std::shared_ptr<PdfFlow> self = shared_from_this();
    WorkReport report;
    report.opened = [self](bool opened) {
        if (!opened)
            self->failure_ = QStringLiteral("无法加载 PDF 文件");
    };
    report.started = [self](int) { self->onStarted(); };
    report.done = [self](const PageDone &done) { self->onDone(done); };
    report.ended = [self] { self->finish(); };
    flows_.startStep(std::make_shared<DocumentRun>(QVector<DocumentWork>{work}, parts_.work.stopFlag()), report);
}

void PdfFlow::onStarted()
{
    if (onePage_)
        return;
    flows_.progress(position_);
    ++position_;
    parts_.results.setStatus(QStringLiteral("正在识别 PDF 第 %1/%2 页").arg(position_).arg(pages_.size()));
}

void PdfFlow::onDone(const PageDone &done)
{
    if (done.status == RecognisedPage::NotRendered)
        return;
    anyRendered_ = true;
    if (done.status == RecognisedPage::Failed) {
        failure_ = onePage_ ? QStringLiteral("识别失败: ") + done.error
                            : QStringLiteral("第 %1 页识别失败: %2").arg(done.page + 1).arg(done.error);
        return;
    }
    const int selected = pages_.size();
    // Each page's text is followed by its marker, so the last marker ends the text. (The batch
    // flow puts its markers the other way round, ahead of each page.)
    combined_ += done.text;
    if (selected > 1)
        combined_ += QStringLiteral("\n--- 第 ") + QString::number(done.page + 1) + QStringLiteral(" 页 ---\n");
    if (selected == 1)
        singleBlocks_ = done.blocks;
    if (onePage_)
        onlyPage_ = done;
    if (autoSave_)
        parts_.results.autoSave(done.png, done.text, done.blocks, pageLabel(base_, done.page));
    // The one-page branch keeps no searchable PDF of a page without text.
    if (document_ && (!onePage_ || !done.blocks.empty()))
        ++documentPages_;
    if (!onePage_)
        flows_.progress(position_);
}

void PdfFlow::end()
{
    if (!onePage_)
        flows_.endProgress();
    if (!failure_.isEmpty() && anyRendered_)
        flows_.warn(failure_);
    parts_.job.end();
}

void PdfFlow::finish()
{
    std::shared_ptr<PdfFlow> self = shared_from_this();
    const QString caption = QStringLiteral("保存可搜索 PDF");
    if (onePage_) {
        if (!anyRendered_) {
            flows_.warn(failure_.isEmpty() ? QStringLiteral("无法渲染 PDF 页面") : failure_);
            return parts_.job.end();
        }
        if (!failure_.isEmpty())
            return end();
        flows_.showResult(onlyPage_.text, onlyPage_.blocks);
        if (documentPages_ == 0)
            return end();
        return flows_.saveSearchablePdf(caption, path_, document_, documentPages_, false,
                                        [self](const QString &) { self->end(); });
    }
    if (documentPages_ > 0)
        return flows_.saveSearchablePdf(caption, path_, document_, documentPages_, false,
                                        [self](const QString &) { self->show(); });
    show();
}

void PdfFlow::show()
{
    // A combined text stands for several pages; it has no single table geometry to export. A
    // page that rendered but holds no text is an empty answer, not a page that failed.
    if (!combined_.isEmpty() || (anyRendered_ && failure_.isEmpty()))
        flows_.showResult(combined_, singleBlocks_);
    else if (failure_.isEmpty() || !anyRendered_)
        flows_.warn(failure_.isEmpty() ? QStringLiteral("无法渲染 PDF 页面") : failure_);
    end();
}

QVector<int> parsePageSelection(const QString &text, int pageCount)
{
    QString spec = text.trimmed();
    spec.replace(QStringLiteral("，"), QStringLiteral(","));
    QVector<int> pages;
    if (spec.isEmpty() || spec.toLower() == QLatin1String("all")) {
        for (int i = 0; i < pageCount; ++i)
            pages << i;
        return pages;
    }
    const QStringList parts = spec.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &rawPart : parts) {
        const QString part = rawPart.trimmed();
        if (!part.contains(QLatin1Char('-'))) {
            const int n = pageNumber(part);
            if (n >= 1 && n <= pageCount)
                pages << n - 1;
            continue;
        }
        const QStringList ends = part.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (ends.size() != 2)
            continue;
        const int first = pageNumber(ends[0]);
        const int last = pageNumber(ends[1]);
        if (first <= 0 || last <= 0 || first > last)
            continue;
        for (int n = first; n <= last && n <= pageCount; ++n)
            pages << n - 1;
    }
    return pages;
}

QVector<int> collapseRepeatedPages(const QVector<int> &pages)
{
    QVector<int> out;
    for (int p : pages)
        if (out.isEmpty() || out.last() != p)
            out << p;
    return out;
}

QVector<int> sortedUniquePages(const QVector<int> &pages)
{
    QVector<int> out = pages;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ---------------------------------------------------------------------------------------
// The batch

void BatchFlow::run(const WindowParts &parts, DocumentFlows &flows, const QStringList &paths)
{
    if (!flows.mayAsk())
        return;

    QStringList images, pdfs;
    for (const QString &path : paths)
        (isPdfPath(path) ? pdfs : images) << path;
    // A PDF listed twice has one row of pages, so it is recognised once.
    pdfs.removeDuplicates();
    if (pdfs.isEmpty())
        return start(parts, flows, images, {}, {}, {}, false);

    // One row per PDF that opens; the PDFs that do not open are left out of the batch. They
    // are opened off the GUI thread, and stay open while the pages are asked for: the pages
    // chosen are read from the documents that were counted.
    flows.openPdfs(pdfs, [parts, &flows, images, pdfs](const PdfOpenings &openings) {
        QList<QPair<QString, int>> rows;
        QMap<QString, std::shared_ptr<PdfOpening>> documents;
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
            batchPages.insert(row.first,
                              sortedUniquePages(parsePageSelection(choice.selections.value(row.first), row.second)));
        }
        start(parts, flows, images, asked, documents, batchPages, choice.searchable);
    });
}

void BatchFlow::start(const WindowParts &parts, DocumentFlows &flows, const QStringList &images,
                      const QStringList &pdfs, const QMap<QString, std::shared_ptr<PdfOpening>> &documents,
                      const QMap<QString, QVector<int>> &batchPages, bool searchable)
{
    if (!flows.begin())
        return;

    std::shared_ptr<BatchFlow> flow(new BatchFlow(parts, flows));
    flow->total_ = images.size();
    for (const QVector<int> &pages : batchPages)
        flow->total_ += pages.size();
    flow->searchable_ = searchable;
    flows.startProgress(qMax(flow->total_, 1));

    // All images first, then the PDFs, each group in the order given.
    const WindowOptions &o = parts.settings.options();
    DocumentWork common;
    common.layoutMode = o.layout_mode;
    common.strategy = o.layout_strategy;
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
    flow->next();
}

void BatchFlow::next()
{
    DocumentWork *upcoming = run_->upcoming();
    if (!upcoming) {
        if (!transcript_.text().isEmpty())
            flows_.showResult(transcript_.text(), std::vector<OcrBlock>());
        parts_.results.setStatus(QStringLiteral("批量处理完成，共 %1 个文件").arg(total_));
        flows_.endProgress();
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
    documentPages_ = 0;

    std::shared_ptr<BatchFlow> self = shared_from_this();
    transcript_.beginFile(name, work.pdf);
    WorkReport report;
    report.opened = [self](bool opened) { self->transcript_.opened(opened); };
    // A picture that cannot be read counts as started (it was tried) but advances nothing.
    if (!work.pdf) {
        flows_.progress(counter_);
        ++counter_;
        parts_.results.setStatus(
            QStringLiteral("正在处理 %1/%2: %3").arg(QString::number(counter_), QString::number(total_), name));
    }
    report.started = [self, name](int page) {
        if (page < 0)
            return;
        self->flows_.progress(self->counter_);
        ++self->counter_;
        self->parts_.results.setStatus(
            QStringLiteral("正在处理 %1/%2: %3 第 %4 页")
                .arg(QString::number(self->counter_), QString::number(self->total_), name, QString::number(page + 1)));
    };
    report.done = [self, base](const PageDone &done) {
        self->transcript_.page(done);
        if (done.status != RecognisedPage::Recognised)
            return;
        if (self->autoSave_)
            self->parts_.results.autoSave(done.png, done.text, done.blocks,
                                          done.page < 0 ? base : pageLabel(base, done.page));
        if (done.page >= 0 && self->searchable_)
            ++self->documentPages_;
        self->flows_.progress(self->counter_);
    };
    report.ended = [self, work, name] {
        if (!work.searchable || self->documentPages_ == 0)
            return self->next();
        self->flows_.saveSearchablePdf(QStringLiteral("保存可搜索 PDF - ") + name, work.path, work.searchable,
                                       self->documentPages_, true, [self](const QString &line) {
                                           self->transcript_.append(line);
                                           self->next();
                                       });
    };
    flows_.startStep(run_, report);
}

void BatchTranscript::beginFile(const QString &name, bool pdf)
{
    name_ = name;
    pdf_ = pdf;
}

void BatchTranscript::opened(bool ok)
{
    if (!ok)
        text_ += pdf_ ? QStringLiteral("\n[错误] 无法加载 PDF: %1\n").arg(name_)
                      : QStringLiteral("\n[错误] 无法加载图片: %1\n").arg(name_);
    else if (pdf_)
        text_ += QStringLiteral("\n=== %1 ===\n").arg(name_);
}

void BatchTranscript::page(const PageDone &done)
{
    if (done.page < 0) {
        if (done.status != RecognisedPage::Recognised)
            text_ += QStringLiteral("\n[错误] 识别失败: %1 (%2)\n").arg(name_, done.error);
        else
            text_ += QStringLiteral("\n=== %1 ===\n").arg(name_) + done.text;
        return;
    }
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
