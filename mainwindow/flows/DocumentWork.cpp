#include "mainwindow/flows/DocumentWork.h"

#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "layout/Layout.h"
#include "layout/TableText.h"
#include "mainwindow/results/ResultText.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/SearchablePdfOutput.h"

namespace {

// The text of one page or image file: the Markdown table of the blocks for the "table_grid"
// strategy (table), else every non-empty block text followed by its end.
QString pageText(const std::vector<OcrBlock> &blocks, bool table)
{
    return table ? blocksToMarkdownTable(blocks) : shownBlockText(blocks);
}

// The pages as the pipeline hands them: reported to the flow, and written into the
// searchable PDF as they come.
class WorkSink : public PageSink {
public:
    WorkSink(const DocumentWork &work, const WorkReport &report, bool table)
        : work_(work), report_(report), table_(table)
    {
    }
    bool opened(const OpenedSource &) override
    {
        report_.opened(true);
        return true;
    }
    void openFailed(const OpenFailure &) override { report_.opened(false); }
    void pageStarted(int index) override { report_.started(index); }
    void pageDone(RecognisedPage &page) override
    {
        PageDone done;
        done.page = page.index;
        switch (page.status) {
        case RecognisedPage::NotRendered:
            done.status = PageDone::NotRendered;
            return report_.done(done);
        case RecognisedPage::Failed:
            done.status = PageDone::Failed;
            done.error = QString::fromStdString(page.error);
            return report_.done(done);
        case RecognisedPage::Recognised:
            break;
        }
        if (!page.layoutError.empty())
            qWarning("[mainwindow] layout failed on %s page %d: %s", qPrintable(work_.path), page.index + 1,
                     page.layoutError.c_str());
        done.status = PageDone::Recognised;
        done.text = pageText(page.blocks, table_);
        // Encoding the page is the costly part of saving it: done here, not on the GUI thread.
        if (work_.keepPng)
            done.png = imageToPng(page.image);
        if (work_.searchable)
            work_.searchable->addPage(page);
        page.image = QImage();
        done.blocks = std::move(page.blocks);
        report_.done(done);
    }

private:
    const DocumentWork &work_;
    const WorkReport &report_;
    bool table_;
};

} // namespace

void runDocumentWork(const DocumentWork &work, EngineHolder &engine, const std::atomic<bool> &stop,
                     const WorkReport &report)
{
    // The table strategy rebuilds a grid from the blocks as recognised: no layout step.
    const bool table = work.layoutMode && isTableStrategy(work.strategy);
    PipelineOptions options;
    // The flow holds the engine's claim from its questions to its result: nobody else
    // recognises meanwhile.
    options.recognize = engineRecognizer(engine);
    options.layout = work.layoutMode && !table;
    options.strategy = work.strategy;
    options.stop = [&stop] { return stop.load(); };
    options.stopAtFailure = work.stopAtFailure;
    WorkSink sink(work, report, table);
    if (work.pdf)
        runPipeline(*work.opened, PageSource::pdfFile(work.path, work.pages, work.dpi), options, sink);
    else
        runPipeline(PageSource::pictureFile(work.path), options, sink);
}
