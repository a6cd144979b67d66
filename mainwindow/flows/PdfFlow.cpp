#include "mainwindow/flows/PdfFlow.h"

#include "mainwindow/flows/FlowSteps.h"
#include "mainwindow/flows/PageSelection.h"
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

void PdfFlow::run(const WindowParts &parts, FlowSteps &steps, const QString &path)
{
    if (!steps.engineReady() || !steps.mayAsk())
        return;
    // The document stays open while the pages are asked for: the worker reads the pages
    // chosen from the document that was counted.
    steps.openPdfs({path},
                   [parts, &steps, path](const PdfOpenings &openings) { opened(parts, steps, path, openings.at(0)); });
}

void PdfFlow::opened(const WindowParts &parts, FlowSteps &steps, const QString &path,
                     const std::shared_ptr<PdfOpening> &document)
{
    if (!document->ok) {
        const OpenFailure &failure = document->failure;
        steps.warn(failure.kind == OpenFailure::OverBudget
                       ? QStringLiteral("无法加载 PDF 文件: %1").arg(QString::fromStdString(failure.message()))
                       : QStringLiteral("无法加载 PDF 文件"));
        return;
    }
    const int pageCount = document->pageCount;
    if (pageCount == 0) {
        steps.warn(QStringLiteral("PDF 文件没有页面"));
        return;
    }
    std::shared_ptr<PdfFlow> flow(new PdfFlow(parts, steps, path));
    if (!flow->ask(pageCount) || !steps.begin())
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
    const WindowPrompts::PageChoice choice = parts_.prompts.askPdfPages(pageCount, QString());
    if (!choice.accepted)
        return false;
    pages_ = onePage_ ? QVector<int>{0} : collapseRepeatedPages(parsePageSelection(choice.selection, pageCount));
    // A text that names no page of this document ends the flow.
    if (pages_.isEmpty()) {
        steps_.warn(QStringLiteral("无效的页码输入"));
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
        steps_.startProgress(pages_.size());
    std::shared_ptr<PdfFlow> self = shared_from_this();
    WorkReport report;
    report.opened = [self](bool opened) {
        if (!opened)
            self->failure_ = QStringLiteral("无法加载 PDF 文件");
    };
    report.started = [self](int) { self->onStarted(); };
    report.done = [self](const PageDone &done) { self->onDone(done); };
    report.ended = [self] { self->finish(); };
    steps_.startStep(std::make_shared<DocumentRun>(QVector<DocumentWork>{work}, parts_.work.stopFlag()), report);
}

void PdfFlow::onStarted()
{
    if (onePage_)
        return;
    steps_.progress(position_);
    ++position_;
    parts_.status.set(QStringLiteral("正在识别 PDF 第 %1/%2 页").arg(position_).arg(pages_.size()));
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
        steps_.progress(position_);
}

void PdfFlow::end()
{
    if (!onePage_)
        steps_.endProgress();
    if (!failure_.isEmpty() && anyRendered_)
        steps_.warn(failure_);
    parts_.job.end();
}

void PdfFlow::finish()
{
    std::shared_ptr<PdfFlow> self = shared_from_this();
    const QString caption = QStringLiteral("保存可搜索 PDF");
    if (onePage_) {
        if (!anyRendered_) {
            steps_.warn(failure_.isEmpty() ? QStringLiteral("无法渲染 PDF 页面") : failure_);
            return parts_.job.end();
        }
        if (!failure_.isEmpty())
            return end();
        steps_.showResult(onlyPage_.text, onlyPage_.blocks);
        if (documentPages_ == 0)
            return end();
        return steps_.saveSearchablePdf(caption, path_, document_, documentPages_, false,
                                        [self](const QString &) { self->end(); });
    }
    if (documentPages_ > 0)
        return steps_.saveSearchablePdf(caption, path_, document_, documentPages_, false,
                                        [self](const QString &) { self->show(); });
    show();
}

void PdfFlow::show()
{
    // A combined text stands for several pages; it has no single table geometry to export. A
    // page that rendered but holds no text is an empty answer, not a page that failed.
    if (!combined_.isEmpty() || (anyRendered_ && failure_.isEmpty()))
        steps_.showResult(combined_, singleBlocks_);
    else if (failure_.isEmpty() || !anyRendered_)
        steps_.warn(failure_.isEmpty() ? QStringLiteral("无法渲染 PDF 页面") : failure_);
    end();
}
