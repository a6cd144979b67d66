#include "mainwindow/flows/DocumentWork.h"

#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "layout/Layout.h"
#include "layout/TableText.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/work/GuiRelay.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/SearchablePdfOutput.h"

namespace {

// The text of one page or image file: the Markdown table of the blocks for the "table_grid"
// strategy (table), else every non-empty block text followed by its end.
QString pageText(const std::vector<OcrBlock> &blocks, bool table)
{
    return table ? blocksToMarkdownTable(blocks) : ResultPresenter::shownBlockText(blocks);
}

// The pages as the pipeline hands them: written into the searchable PDF as they come, and
// reported to the flow on the GUI thread. The reports go through the one relay the step's end
// goes through too, so the flow hears them in order.
class WorkSink : public PageSink {
public:
    WorkSink(const DocumentWork &work, const WorkReport &report, GuiRelay &relay, bool table)
        : work_(work), report_(report), relay_(relay), table_(table)
    {}
    bool opened(const OpenedSource &) override
    {
        post(report_.opened, true);
        return true;
    }
    void openFailed(const OpenFailure &) override { post(report_.opened, false); }
    void pageStarted(int index) override { post(report_.started, index); }
    void pageDone(RecognisedPage &page) override
    {
        PageDone done;
        done.page = page.index;
        done.status = page.status;
        if (page.status == RecognisedPage::Failed)
            done.error = QString::fromStdString(page.error);
        if (page.status != RecognisedPage::Recognised)
            return post(report_.done, std::move(done));
        if (!page.layoutError.empty())
            qWarning("[mainwindow] layout failed on %s page %d: %s", qPrintable(work_.path), page.index + 1,
                     page.layoutError.c_str());
        done.text = pageText(page.blocks, table_);
        // Encoding the page is the costly part of saving it: done here, not on the GUI thread.
        if (work_.keepPng)
            done.png = imageToPng(page.image);
        if (work_.searchable)
            work_.searchable->addPage(page);
        page.image = QImage();
        done.blocks = std::move(page.blocks);
        post(report_.done, std::move(done));
    }

private:
    template <typename Handler, typename Value>
    void post(const Handler &handler, Value value)
    {
        relay_.post([handler, value = std::move(value)] { handler(value); });
    }

    const DocumentWork &work_;
    const WorkReport &report_;
    GuiRelay &relay_;
    bool table_;
};

}  // namespace

DocumentRun::DocumentRun(QVector<DocumentWork> works, std::shared_ptr<const std::atomic<bool>> stop)
    : works_(std::move(works)), stop_(std::move(stop))
{
    std::vector<RunSource> sources;
    for (DocumentWork &work : works_) {
        // The run holds the opened document, and lets go of it once its pages are read.
        if (work.pdf)
            sources.push_back({PageSource::pdfFile(work.path, work.pages, work.dpi), std::move(work.opened)});
        else
            sources.push_back({PageSource::pictureFile(work.path), {}});
    }
    const DocumentWork first = works_.isEmpty() ? DocumentWork() : works_.front();
    // The table strategy rebuilds a grid from the blocks as recognised: no layout step.
    const bool table = first.layoutMode && isTableStrategy(first.strategy);
    PipelineOptions options;
    // Each page takes its turn at the engine: a request of the HTTP service is answered
    // between two pages. A page that waits says so; the window closing leaves the line.
    options.recognize = [this](const EngineInput &input) {
        EngineHolder::TurnWait wait;
        wait.stop = [stop = stop_] { return stop->load(); };
        if (report_->waiting) {
            wait.news = [relay = relay_, tell = report_->waiting](bool waiting) {
                relay->post([tell, waiting] { tell(waiting); });
            };
        }
        return engineRecognizer(*engine_, std::move(wait))(input);
    };
    options.layout = first.layoutMode && !table;
    options.strategy = first.strategy;
    options.stop = [stop = stop_] { return stop->load(); };
    options.stopAtFailure = first.stopAtFailure;
    run_ = std::make_unique<SourceRun>(std::move(sources), std::move(options), static_cast<SourceSinks &>(*this));
}

DocumentWork *DocumentRun::upcoming()
{
    return run_->finished() ? nullptr : &works_[run_->nextIndex()];
}

void DocumentRun::step(EngineHolder &engine, const WorkReport &report, GuiRelay &relay)
{
    engine_ = &engine;
    report_ = &report;
    relay_ = &relay;
    // The searchable PDF of a document read is the flow's from here on: the run keeps none of
    // a batch's temporary files to its end.
    struct Forget {
        DocumentRun *run;
        int index;
        ~Forget()
        {
            run->sink_.reset();
            run->engine_ = nullptr;
            run->report_ = nullptr;
            run->relay_ = nullptr;
            if (index < run->works_.size())
                run->works_[index].searchable.reset();
        }
    } forget{this, run_->nextIndex()};
    try {
        run_->step();
    } catch (const PipelineInterrupt &) {
        // A page waiting for the engine left the line: the window is closing.
    }
}

PageSink *DocumentRun::begin(int index, RunSource &)
{
    const DocumentWork &work = works_[index];
    sink_ = std::make_unique<WorkSink>(work, *report_, *relay_, work.layoutMode && isTableStrategy(work.strategy));
    return sink_.get();
}

void DocumentRun::failed(int index, const std::string &what)
{
    qWarning("[mainwindow] reading %s failed: %s", qPrintable(works_[index].path), what.c_str());
}
