#pragma once
#include "engine/OcrBlock.h"
#include "pipeline/PageSource.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/SourceRun.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineHolder;
class GuiRelay;
struct PdfOpening;
class SearchablePdfOutput;

// What the PDF and batch flows do off the GUI thread: one picture file, or the chosen pages
// of one PDF, read (rendered), recognised and prepared for the result one after another, over
// the one run over a list of sources. Everything the GUI thread then does with a page (text,
// auto-save) it gets in a PageDone, through its WorkReport; the searchable PDF is written here,
// page by page, so no page is held for it.
struct DocumentWork {
    QString path;
    bool pdf = false;
    // A PDF as opened to choose its pages (DocumentFlows::openPdfs): the pages are read from it.
    std::shared_ptr<PdfOpening> opened;
    QVector<int> pages;  // a PDF's zero-based pages, in the order to read them
    int dpi = kDefaultPdfDpi;
    bool layoutMode = false;
    std::string strategy;
    bool keepPng = false;  // the PNG of the page as recognised comes back (auto-save)
    // Every recognised page goes into it as it comes, when given.
    std::shared_ptr<SearchablePdfOutput> searchable;
    bool stopAtFailure = false;  // a page the engine fails on ends the work
};

// A page as the window gets it: the pipeline's page, its picture left behind (written into
// the searchable PDF, or encoded for auto-save, on the worker).
struct PageDone {
    RecognisedPage::Status status = RecognisedPage::Failed;
    int page = -1;                 // the PDF page; -1 for a picture file
    QString text;                  // the page's text (Recognised)
    std::vector<OcrBlock> blocks;  // after layout, when layout ran (Recognised)
    QString error;                 // why it failed (Failed)
    QByteArray png;                // when asked for and recognised
};

// What a flow hears of a step it started, each called on the GUI thread, in this order:
// opened once (false: the file could not be read or opened, and nothing follows), then
// started and done for each page, and ended last, unless the window went meanwhile. waiting
// (when set) hears, between them, that a page waits for the engine (true) and that its turn
// has come (false).
struct WorkReport {
    std::function<void(bool opened)> opened;
    std::function<void(bool waiting)> waiting;
    std::function<void(int page)> started;
    std::function<void(const PageDone &done)> done;
    std::function<void()> ended;
};

// A flow's documents, one read per step: each step runs on the pool, and the flow asks for the
// next once the GUI thread is done with the last (its searchable PDF asked for). The documents
// of one flow are read alike: layout, strategy and what a failed page does are the first's.
class DocumentRun : private SourceSinks {
public:
    DocumentRun(QVector<DocumentWork> works, std::shared_ptr<const std::atomic<bool>> stop);
    DocumentRun(const DocumentRun &) = delete;
    DocumentRun &operator=(const DocumentRun &) = delete;

    // Every document was read, or the flow was stopped.
    bool finished() const { return run_->finished(); }
    // The document the next step reads, or null once finished; its searchable PDF may still
    // be given.
    DocumentWork *upcoming();

    // Reads the next document, on the calling thread, its pages taking the engine in turns
    // with the other recognitions; reported as it goes, each report posted through relay to the GUI thread (ended
    // is the caller's). Once stop is set no further page is reported.
    void step(EngineHolder &engine, const WorkReport &report, GuiRelay &relay);

private:
    PageSink *begin(int index, RunSource &source) override;
    void failed(int index, const std::string &what) override;

    QVector<DocumentWork> works_;
    std::shared_ptr<const std::atomic<bool>> stop_;
    // Given for the step running.
    EngineHolder *engine_ = nullptr;
    const WorkReport *report_ = nullptr;
    GuiRelay *relay_ = nullptr;
    std::unique_ptr<PageSink> sink_;
    std::unique_ptr<SourceRun> run_;
};
