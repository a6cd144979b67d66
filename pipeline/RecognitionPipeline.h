#pragma once
#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "engine/OcrBlock.h"
#include "pipeline/PageSource.h"

#include <QImage>
#include <QSizeF>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PdfDocument;

// The one page loop every front end runs (the command line, the screenshot mode, the
// service's routes, the window's flows, the text-click automation): a PageSource is opened
// within the limits, each page is recognised, laid out and handed to a PageSink; the front
// end only gathers options and reports. The loop runs on the calling thread, which is never
// the GUI thread nor the thread that serves the service's connections.

// Thrown by a recognizer or a stop check to end the whole run (the service stopping, an
// engine that is not to be waited for). Every other failure becomes the failure of one page;
// this one passes through to the front end. Deliberately not a std::exception, so handlers
// that turn failures into error documents let it pass.
struct PipelineInterrupt {
    virtual ~PipelineInterrupt() = default;
};

// Why a source could not be opened.
struct OpenFailure {
    enum Kind {
        Unreadable,    // a file that is missing, not a regular file, not readable
        Undecodable,   // no picture could be decoded from it (a truncated or corrupt one too)
        TooLarge,      // a picture over kMaxImagePixels
        OverBudget,    // a picture whose decoding asks, or took, too much (detail says which)
        Stopped,       // a stop came while the picture was read: nothing to tell
        PdfNotLoaded,  // the PDF could not be opened
        NoPages,       // the PDF has no pages (or the selection none of them)
    };
    Kind kind = Unreadable;
    bool pdf = false;   // the source was a PDF
    QSize pictureSize;  // TooLarge: the size the picture declares
    // What to tell the user, for a progress line ("not a regular file", "20000 x 20000
    // pixels", "JPEG data ends before the end of the picture"); may be empty.
    std::string detail;
    // The document text of the failure: "cannot load image", "image too large (...)", the
    // detail of an OverBudget picture ("decoding the picture took longer than 30 seconds"),
    // "cannot load PDF", "PDF has no pages".
    std::string message() const;
};

// An opened source, before its first page.
struct OpenedSource {
    int pages = 1;      // pages that will be read (1 for a picture)
    int pageCount = 1;  // pages of the document (1 for a picture)
    QSize pictureSize;  // a picture's size
    // A picture file holding several pictures (a TIFF's pages, a GIF's frames): what was not
    // read ("only the first of 3 pages was read"); empty otherwise.
    std::string unread;
};

// One page after the loop's steps.
struct RecognisedPage {
    enum Status { Recognised, NotRendered, Failed };
    Status status = Failed;
    int index = -1;                // zero-based page of a PDF; -1 for a picture
    QImage image;                  // the opaque picture as recognised (Recognised only)
    QSizeF pageSize;               // a PDF page's size in points; empty for a picture
    std::vector<OcrBlock> blocks;  // after layout, when it ran
    std::string layoutError;       // layout failed: why (the blocks are as it left them)
    std::string error;             // Failed: why ("unknown error" for a non-standard exception)
};

// Where the pages go. Called on the pipeline's thread, in this order: opened() or
// openFailed() once, then for each page pageStarted() and pageDone().
class PageSink {
public:
    virtual ~PageSink() = default;
    // False refuses the source (a front end's page allowance): nothing is read.
    virtual bool opened(const OpenedSource &source) { return true; }
    virtual void openFailed(const OpenFailure &failure) {}
    virtual void pageStarted(int index) {}
    // The page may be moved from.
    virtual void pageDone(RecognisedPage &page) = 0;
};

// Keeps the one page of a picture source, or why the source could not be opened.
struct OnePageSink : PageSink {
    RecognisedPage page;
    bool opened = true;
    OpenFailure failure;  // when not opened
    void openFailed(const OpenFailure &f) override
    {
        opened = false;
        failure = f;
    }
    void pageDone(RecognisedPage &done) override { page = std::move(done); }

    // How a source that could not be opened is told: by its document text ("cannot load
    // image"), or by what went wrong with it ("not a regular file") where that is known.
    enum class Wording { Message, Detail };
    // Why the run gave no recognised page, in one line; empty when the page was recognised.
    std::string failureText(Wording wording = Wording::Message) const;
};

// The longest a PDF page may take to draw. A page of a few kilobytes can ask for millions of
// drawing operations (a form drawn eight times in each of eight nested forms is 16.7 million
// of them, minutes of drawing); a page still being drawn after this fails with
// pageDrawTimeText(), and the next page is read. The heaviest real pages (maps, plans) draw
// in a few seconds at the resolutions read here.
constexpr int kPageDrawSeconds = 30;
// "drawing the page took longer than 30 seconds"
std::string pageDrawTimeText(int seconds = kPageDrawSeconds);

// A document whose pages run out of their drawing time this many times is given up: a file of
// 83 KB can hold 500 such pages, four hours of drawing, and fast pages between them would not
// shorten that. Its pages not yet read fail with documentGivenUpText(), without being drawn.
constexpr int kSlowPages = 3;
// "not read: 3 pages took longer than 30 seconds to draw"
std::string documentGivenUpText(int slowPages = kSlowPages, int seconds = kPageDrawSeconds);

// Recognises one prepared picture; may throw PipelineInterrupt.
using PageRecognizer = std::function<std::vector<OcrBlock>(const EngineInput &)>;

// The engine's step: the prepared picture read by engine in its turn, waiting while others read
// (as wait says: a stop that leaves the line ends the run with PipelineInterrupt). engine must
// outlive the recognizer.
PageRecognizer engineRecognizer(EngineHolder &engine);
PageRecognizer engineRecognizer(EngineHolder &engine, EngineHolder::TurnWait wait);

struct PipelineOptions {
    // Required.
    PageRecognizer recognize;
    bool layout = false;
    std::string strategy;
    // Asked between pages, while a PDF is opened, while a page is drawn and while a picture
    // is decoded; once true no further page is read. It may be asked from a thread that reads
    // the next picture ahead (SourceRun), so it must be safe to call from any thread.
    std::function<bool()> stop;
    // A page the engine failed on (not one that did not render, nor one that took too long
    // to draw) ends the run.
    bool stopAtFailure = false;
    // How long a PDF page may take to draw (kPageDrawSeconds).
    int pageDrawSeconds = kPageDrawSeconds;
    // How long a picture may take to decode (kPictureDecodeSeconds).
    int pictureDecodeSeconds = kPictureDecodeSeconds;
    // Milliseconds from any fixed point, read while a page is drawn or a picture decoded to
    // hold them to their time; a steady clock when empty.
    std::function<qint64()> clock;
};

// The decoding budget of a picture read under options: their stop, time and clock.
DecodeBudget decodeBudget(const PipelineOptions &options);

enum class PipelineEnd { Done, OpenFailed, Refused, Stopped };

PipelineEnd runPipeline(const PageSource &source, const PipelineOptions &options, PageSink &sink);

// A picture source opened ahead of its run: a front end that reads one file while the engine
// reads the one before, or that must know a picture can be read before it starts the engine.
struct PictureOpening {
    bool ok = false;
    QImage picture;       // when ok
    OpenedSource source;  // when ok
    OpenFailure failure;  // when not
};
// Opens a picture source (not a PDF) within the limits, its decoding held to options'
// budget (decodeBudget); never throws. A stop while it is read gives a failure of kind
// Stopped, which the run of the opening ends as PipelineEnd::Stopped.
PictureOpening openPicture(const PageSource &source, const PipelineOptions &options = {});
// The rest of the run for an opened picture; it is moved from.
PipelineEnd runPipeline(PictureOpening &opening, const PipelineOptions &options, PageSink &sink);

// A PDF opened ahead of its run: a front end that must know how many pages a document has
// before it reads one (to ask which pages to read, to hold a request to its page allowance).
// The run reads the document opened here, so the pages chosen are pages of the document
// that was counted, whatever happens to the file meanwhile.
struct PdfOpening {
    PdfOpening();
    ~PdfOpening();
    PdfOpening(PdfOpening &&) noexcept;
    PdfOpening &operator=(PdfOpening &&) noexcept;

    bool ok = false;
    int pageCount = 0;                      // when ok
    std::unique_ptr<PdfDocument> document;  // when ok
    OpenFailure failure;                    // when not
};
// Opens source's PDF within the limits; never throws. stop is asked while the document is
// looked through, and whenever the run reads more of it later: it must last as long as the
// opening does.
PdfOpening openPdf(const PageSource &source, std::function<bool()> stop = {});
// The run of source's pages (source.pages; empty: all) of an opened PDF; the opening stays
// open for another run.
PipelineEnd runPipeline(PdfOpening &opening, const PageSource &source, const PipelineOptions &options, PageSink &sink);
