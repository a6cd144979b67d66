#include "app/CliFileMode.h"

#include "app/InputPaths.h"
#include "documents/ImageInput.h"
#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/PageLabel.h"
#include "pipeline/SearchablePdfOutput.h"
#include "pipeline/SourceRun.h"
#include "platform/ConsoleLines.h"
#include "platform/FileNames.h"
#include "platform/FileWriting.h"
#include "platform/InputFile.h"
#include "platform/QuitSignals.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

struct Options {
    bool coords;
    bool layout;
    std::string strategy;
    bool pdf;
};

std::string modeLine(const Options &o)
{
    std::string s = "[cli] mode: ";
    s += o.coords ? "coords" : "text";
    if (o.layout)
        s += " + layout(" + o.strategy + ")";
    if (o.pdf)
        s += " + pdf";
    return s;
}

// Every block with its box, score and end when coordinates or a layout were asked for.
bool fullDocuments(const Options &o)
{
    return o.coords || o.layout;
}

// The file a path of this mode names (paths are kept as shownFileName writes them).
QString q(const std::string &s)
{
    return fileNameFromShown(s);
}

std::string withDetail(const std::string &line, const std::string &detail)
{
    return detail.empty() ? line : line + ": " + detail;
}

// Why a run ends before its last file or page ("by SIGTERM"), or empty while it goes on: a
// stop signal, or standard output that no longer takes the results.
std::string stopReason()
{
    if (const int signal = QuitSignals::requested())
        return "by " + std::string(QuitSignals::name(signal));
    if (standardOutputLost())
        return "on a failed write to standard output";
    return {};
}

// How long a stop signal may take to end a run before the process ends regardless.
constexpr unsigned kStopGraceSeconds = 3;

// The exit code of a run that stopped early: callers tell an incomplete run from a finished one.
int stoppedExitCode()
{
    const int signal = QuitSignals::requested();
    return signal != 0 ? CliExit::StoppedBySignal + signal : CliExit::Failed;
}

PipelineOptions pipelineOptions(EngineHolder &engine, const Options &o)
{
    PipelineOptions p;
    p.recognize = engineRecognizer(engine);
    p.layout = o.layout;
    p.strategy = o.strategy;
    p.stop = [] { return !stopReason().empty(); };
    return p;
}

// The searchable PDF of one input, written next to it as "<complete base name><tag>.pdf" (or
// the next free name: an existing file is never replaced) page by page as the pages come.
// When no complete file results, the input gets a failing document of its own. Whatever goes
// wrong is told by finish(), after the input's result documents: a reader of the output meets
// an input's pages together.
class CliSearchablePdf {
public:
    CliSearchablePdf(const std::string &input, const char *tag) : input_(input)
    {
        const QFileInfo info(absoluteFileName(q(input)));
        output_ = SearchablePdfOutput::beside(info.absolutePath(), info.completeBaseName() + QLatin1String(tag));
    }

    // The document starts: pages is how many pages are to be read into it.
    void start(int pages) { output_->start(pages); }
    void addPage(const RecognisedPage &page) { output_->addPage(page); }

    // Ends the document and gives it its name; false when it was to be written and no
    // complete file was.
    bool finish()
    {
        using Failure = SearchablePdfOutput::Failure;
        if (output_->pageCount() == 0 && output_->failure().kind == Failure::None) {
            // Every page failed, and each said so: there is no document to write.
            output_->finish();
            cliErr("[cli] no page was recognised, no searchable PDF written for " + input_);
            return true;
        }
        if (output_->finish()) {
            cliErr("[cli] wrote searchable pdf: " + shownFileName(output_->writtenPath()));
            return true;
        }
        const Failure &f = output_->failure();
        switch (f.kind) {
        case Failure::CannotCreate:
        case Failure::CannotWrite:
            return report("[cli] failed to write PDF: " + shownFileName(output_->wantedPath()) + " (" + f.detail + ")",
                          "cannot write searchable PDF: " + f.detail);
        case Failure::Broke:
            return report("[cli] PDF generation failed: " + f.detail, "searchable PDF failed: " + f.detail);
        case Failure::CannotBuild:
        case Failure::None:
            break;
        }
        return report("[cli] failed to build searchable PDF", "cannot build searchable PDF");
    }

private:
    bool report(const std::string &line, const std::string &message)
    {
        cliErr(line);
        cliOut(buildFileErrorJson(input_, message));
        return false;
    }

    std::string input_;
    std::unique_ptr<SearchablePdfOutput> output_;
};

// The pages of one PDF: a document per page on standard output, a progress line per page on
// standard error, and the searchable PDF as they come.
class PdfPagesSink : public PageSink {
public:
    PdfPagesSink(const std::string &path, const Options &o) : path_(path), o_(o)
    {
        if (o.pdf)
            pdf_ = std::make_unique<CliSearchablePdf>(path, "_ocr");
    }

    void openFailed(const OpenFailure &f) override
    {
        ++failed;
        if (f.kind == OpenFailure::NoPages) {
            cliErr("[cli] PDF has no pages: " + path_);
            cliOut(buildFileErrorJson(path_, "PDF has no pages"));
            return;
        }
        cliErr(withDetail("[cli] failed to load PDF: " + path_, f.detail));
        cliOut(buildFileErrorJson(path_, f.message()));
    }
    bool opened(const OpenedSource &s) override
    {
        cliErr("[cli] PDF: " + path_ + " (" + std::to_string(s.pageCount) + " pages)");
        if (pdf_)
            pdf_->start(s.pages);
        return true;
    }
    void pageStarted(int index) override { next_ = index + 1; }
    void pageDone(RecognisedPage &page) override
    {
        const int n = page.index + 1;
        next_ = n + 1;
        const std::string label = pageLabel(path_, page.index);
        switch (page.status) {
        case RecognisedPage::NotRendered:
            cliErr("[cli] failed to render page " + std::to_string(n));
            cliOut(buildFileErrorJson(label, "cannot render PDF page"));
            ++failed;
            return;
        case RecognisedPage::Failed:
            cliErr("[cli] page " + std::to_string(n) + " failed: " + page.error);
            cliOut(buildFileErrorJson(label, page.error));
            ++failed;
            return;
        case RecognisedPage::Recognised:
            break;
        }
        if (!page.layoutError.empty())
            cliErr("[cli] layout failed on page " + std::to_string(n) + ": " + page.layoutError);
        cliOut(buildResultJson(page.blocks, fullDocuments(o_), label));
        cliErr("[cli] " + label + ": " + std::to_string(page.blocks.size()) + " blocks");
        if (pdf_)
            pdf_->addPage(page);
    }

    // After the run: the searchable PDF of a document read to its end.
    void finish(bool stoppedEarly)
    {
        if (pdf_ && !stoppedEarly && !pdf_->finish())
            ++failed;
    }
    int nextPage() const { return next_; }

    int failed = 0;

private:
    std::string path_;
    Options o_;
    std::unique_ptr<CliSearchablePdf> pdf_;
    int next_ = 1;
};

// One picture file: its document on standard output and, with --pdf, its one-page
// searchable PDF.
class PictureSink : public PageSink {
public:
    PictureSink(const std::string &path, const Options &o, bool nameFile, bool single)
        : path_(path), o_(o), nameFile_(nameFile), single_(single)
    {}

    void openFailed(const OpenFailure &f) override
    {
        cliErr(withDetail("[cli] failed to load image: " + path_, f.detail));
        cliOut(buildFileErrorJson(path_, f.message()));
        failed = true;
    }
    bool opened(const OpenedSource &s) override
    {
        // A file read on its own told this as it was read, before the engine started.
        if (!single_ && !s.unread.empty())
            cliErr("[cli] " + path_ + ": " + s.unread);
        return true;
    }
    void pageDone(RecognisedPage &page) override
    {
        // A file read on its own that a stop came to while the engine read it ends as stopped,
        // with no result after the stop.
        if (single_ && !stopReason().empty()) {
            stopped = true;
            return;
        }
        if (page.status != RecognisedPage::Recognised) {
            cliErr("[cli] processing failed: " + page.error);
            cliOut(buildFileErrorJson(path_, page.error));
            failed = true;
            return;
        }
        if (!page.layoutError.empty())
            cliErr("[cli] layout failed: " + page.layoutError);
        cliOut(buildResultJson(page.blocks, fullDocuments(o_), nameFile_ ? path_ : ""));
        if (single_)
            cliErr("[cli] done, " + std::to_string(page.blocks.size()) +
                   (fullDocuments(o_) ? " blocks (coords/layout mode)" : " blocks (text mode)"));
        else
            cliErr("[cli] " + path_ + ": " + std::to_string(page.blocks.size()) + " blocks");
        if (!o_.pdf)
            return;
        if (page.blocks.empty()) {
            // A text layer without text would be a copy of the picture: none is written, and
            // the user is told why the file they asked for is not there.
            cliErr("[cli] no text found, no searchable PDF written for " + path_);
            return;
        }
        CliSearchablePdf pdf(path_, "");
        pdf.start(1);
        pdf.addPage(page);
        if (!pdf.finish())
            failed = true;
    }

    bool failed = false;
    bool stopped = false;

private:
    std::string path_;
    Options o_;
    bool nameFile_;
    bool single_;
};

// The command line's files, each in turn: the progress line of a file among several, its
// documents, and the tally the summary is made of.
class CliSources : public SourceSinks {
public:
    CliSources(const std::vector<std::string> &files, const Options &o, bool several, bool nameFiles)
        : files_(files), o_(o), several_(several), nameFiles_(nameFiles)
    {}

    PageSink *begin(int index, RunSource &source) override
    {
        const std::string &path = files_[size_t(index)];
        if (several_)
            cliErr("[cli] (" + std::to_string(index + 1) + "/" + std::to_string(files_.size()) + ") " + path);
        pdfSink_.reset();
        pictureSink_.reset();
        if (source.source.isPdf()) {
            pdfSink_ = std::make_unique<PdfPagesSink>(path, o_);
            return pdfSink_.get();
        }
        pictureSink_ = std::make_unique<PictureSink>(path, o_, nameFiles_, !several_);
        return pictureSink_.get();
    }

    void ended(int index, PipelineEnd end) override
    {
        if (pictureSink_) {
            // A picture a stop came before was not read.
            if (end == PipelineEnd::Stopped)
                return;
            ++done;
            if (pictureSink_->failed)
                ++failures;
            return;
        }
        if (end == PipelineEnd::OpenFailed) {
            ++done;
            ++failures;
            return;
        }
        // A long document is where a stop request waits longest: it is honoured between
        // pages, and an incomplete document gets no searchable PDF.
        const bool stoppedEarly = end == PipelineEnd::Stopped;
        if (stoppedEarly)
            cliErr("[cli] stopped " + stopReason() + " before page " + std::to_string(pdfSink_->nextPage()) + " of " +
                   files_[size_t(index)]);
        pdfSink_->finish(stoppedEarly);
        ++done;
        stoppedInPdf = stoppedInPdf || stoppedEarly;
        if (pdfSink_->failed > 0 || stoppedEarly)
            ++failures;
    }

    // One bad file never ends the run.
    void failed(int index, const std::string &what) override
    {
        const std::string &path = files_[size_t(index)];
        cliErr((pdfSink_ ? "[cli] PDF processing failed: " : "[cli] processing failed: ") + what);
        cliOut(buildFileErrorJson(path, what));
        ++done;
        ++failures;
    }

    size_t done = 0;
    size_t failures = 0;
    bool stoppedInPdf = false;

private:
    const std::vector<std::string> &files_;
    Options o_;
    bool several_;
    bool nameFiles_;
    std::unique_ptr<PdfPagesSink> pdfSink_;
    std::unique_ptr<PictureSink> pictureSink_;
};

int initFailed()
{
    cliErr("[cli] OCR init failed");
    cliOut(buildErrorJson("OCR init failed", CliExit::EngineFailed));
    return CliExit::EngineFailed;
}

}  // namespace

int runCliFile(const std::string &path, bool coords, bool layout, const std::string &strategy, bool pdf,
               EngineStart *start)
{
    QuitSignals::install();
    // A stop ends a run within a second; one held where no stop reaches (the runtime waiting
    // for a thread that the system would not start) still ends, with the stop's exit code.
    QuitSignals::endWithin(kStopGraceSeconds);
    if (checkInputPath(q(path)).kind == PathKind::Folder)
        return runCliFiles({path}, coords, layout, strategy, pdf, start);

    const Options o{coords, layout, strategy, pdf};
    try {
        cliErr(modeLine(o));
        EngineHolder engine;
        if (isPdfPath(q(path))) {
            cliErr("[cli] loading PDF: " + path);
            // Opened before the engine starts: a file that is not there costs no engine. The
            // pages are read from the document opened here.
            RunSource source{PageSource::pdfFile(q(path)), std::make_shared<PdfOpening>()};
            *source.opened = openPdf(source.source, [] { return !stopReason().empty(); });
            const OpenFailure &failure = source.opened->failure;
            if (!source.opened->ok && failure.kind == OpenFailure::Unreadable) {
                cliErr("[cli] failed to load PDF: " + path + " (" + failure.detail + ")");
                cliOut(buildFileErrorJson(path, "cannot load PDF"));
                return CliExit::Failed;
            }
            // A document refused for a picture it holds costs no engine either.
            if (!source.opened->ok && failure.kind == OpenFailure::OverBudget) {
                cliErr(withDetail("[cli] failed to load PDF: " + path, failure.detail));
                cliOut(buildFileErrorJson(path, failure.message()));
                return CliExit::Failed;
            }
            cliErr("[cli] initializing OCR engine...");
            if (!engine.init(start))
                return initFailed();
            cliErr("[cli] recognizing PDF...");
            const std::vector<std::string> files{path};
            CliSources sources(files, o, false, false);
            runSources({std::move(source)}, pipelineOptions(engine, o), sources);
            if (sources.stoppedInPdf)
                return stoppedExitCode();
            return sources.failures > 0 ? CliExit::Failed : CliExit::Done;
        }

        cliErr("[cli] loading image: " + path);
        const PipelineOptions options = pipelineOptions(engine, o);
        // Read before the engine starts: a file that cannot be read costs no engine. A stop
        // ends the decoding, however long the picture would take.
        PictureOpening image = openPicture(PageSource::pictureFile(q(path)), options);
        if (!image.ok && image.failure.kind == OpenFailure::Stopped) {
            cliErr("[cli] stopped " + stopReason() + " while reading " + path);
            return stoppedExitCode();
        }
        if (!image.ok) {
            cliErr(withDetail("[cli] failed to load image", image.failure.detail));
            cliOut(buildErrorJson(image.failure.message()));
            return CliExit::Failed;
        }
        if (!image.source.unread.empty())
            cliErr("[cli] " + path + ": " + image.source.unread);
        cliErr("[cli] image loaded, " + std::to_string(image.source.pictureSize.width()) + "x" +
               std::to_string(image.source.pictureSize.height()) + " pixels");
        cliErr("[cli] initializing OCR engine...");
        if (!engine.init(start))
            return initFailed();
        cliErr("[cli] recognizing...");
        PictureSink sink(path, o, false, true);
        if (runPipeline(image, options, sink) == PipelineEnd::Stopped || sink.stopped) {
            cliErr("[cli] stopped " + stopReason() + " before recognising " + path);
            return stoppedExitCode();
        }
        return sink.failed ? CliExit::Failed : CliExit::Done;
    } catch (...) {
        const std::string text = currentExceptionText();
        cliErr("[cli] processing failed: " + text);
        cliOut(buildFileErrorJson(path, text));
        return CliExit::Failed;
    }
}

int runCliFiles(const std::vector<std::string> &paths, bool coords, bool layout, const std::string &strategy, bool pdf,
                EngineStart *start)
{
    QuitSignals::install();
    // A stop ends a run within a second; one held where no stop reaches (the runtime waiting
    // for a thread that the system would not start) still ends, with the stop's exit code.
    QuitSignals::endWithin(kStopGraceSeconds);
    const Options o{coords, layout, strategy, pdf};
    cliErr(modeLine(o) + " (multi-file)");
    const std::vector<InputEntry> entries = expandInputPaths(paths);
    // Paths that cannot be read are answered first, each with its own document.
    std::vector<std::string> files;
    size_t skipped = 0;
    for (const InputEntry &entry : entries) {
        if (entry.problem.empty()) {
            files.push_back(entry.path);
            continue;
        }
        cliErr("[cli] skipped " + entry.path + ": " + entry.problem);
        cliOut(buildFileErrorJson(entry.path, entry.problem));
        ++skipped;
    }
    if (files.empty()) {
        cliErr("[cli] no image or PDF files found");
        cliOut(buildErrorJson("no image or PDF files found"));
        return CliExit::Failed;
    }
    const size_t n = files.size();
    cliErr("[cli] found " + std::to_string(n) + " file(s)");
    cliErr("[cli] initializing OCR engine...");
    EngineHolder engine;
    if (!engine.init(start))
        return initFailed();

    std::vector<RunSource> sources;
    for (const std::string &path : files)
        sources.push_back({isPdfPath(q(path)) ? PageSource::pdfFile(q(path)) : PageSource::pictureFile(q(path)), {}});
    // A reader of several documents needs to know which input each one answers.
    CliSources tally(files, o, true, entries.size() >= 2);
    // The next image file is opened and decoded while the engine reads the current one, so
    // that this work no longer adds to the run.
    SourceRunOptions runOptions;
    runOptions.readAhead = true;
    runSources(std::move(sources), pipelineOptions(engine, o), tally, runOptions);

    // One summary: a run that stopped early does not also call itself done.
    const std::string stopped = (tally.done < n || tally.stoppedInPdf) ? stopReason() : std::string();
    std::string summary = stopped.empty() ? "[cli] done, " + std::to_string(n) + " file(s)"
                                          : "[cli] stopped " + stopped + " after " + std::to_string(tally.done) +
                                                " of " + std::to_string(n) + " file(s)";
    summary += ", " + std::to_string(tally.failures) + " failed";
    if (skipped > 0)
        summary += ", " + std::to_string(skipped) + " skipped";
    cliErr(summary);
    if (!stopped.empty())
        return stoppedExitCode();
    return (tally.failures > 0 || skipped > 0) ? CliExit::Failed : CliExit::Done;
}
