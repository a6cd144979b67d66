/*
 * Runs one page source through recognition and layout, reporting to a PageSink. Opening is split
 * from running, so a front end can open a source ahead of time with openPicture or openPdf and run
 * it later, while runPipeline(source) does both in turn. A picture is read within the pixel limit
 * and decoding budget, then recognised once. A PDF is checked as a regular file, opened and
 * scanned for JPEG pictures that would be refused; then each selected page is drawn under a
 * per-page time limit and recognised. PipelineInterrupt is rethrown wherever a page's failures are
 * caught, so it ends the whole run.
 */
#include "pipeline/RecognitionPipeline.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "documents/PdfJpegCount.h"
#include "engine/EngineHolder.h"
#include "layout/Layout.h"
#include "platform/ConsoleLines.h"
#include "platform/InputFile.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>

namespace {

// An empty stop function means the run is never stopped.
bool stopped(const PipelineOptions &o)
{
    return o.stop && o.stop();
}

// Recognise and lay out one opaque picture. Failures stay with the page; an interrupt ends
// the run.
void recognise(RecognisedPage &page, const QImage &picture, const PipelineOptions &o)
{
    // Recognition and layout are tried separately: an engine failure marks the page Failed and
    // skips layout, while a layout failure keeps the recognised blocks and only sets layoutError.
    try {
        const EngineInput input = engineInput(picture);
        page.blocks = o.recognize(input);
        // Taken from the prepared engine input, so the page keeps the picture as the engine saw it
        // rather than the one passed in.
        page.image = input.image();
        page.status = RecognisedPage::Recognised;
    } catch (const PipelineInterrupt &) {
        throw;
    } catch (...) {
        page.status = RecognisedPage::Failed;
        page.error = currentExceptionText();
        return;
    }
    // Layout runs only when it was asked for and recognition found blocks.
    if (!o.layout || page.blocks.empty())
        return;
    try {
        applyLayout(page.blocks, o.strategy);
    } catch (const PipelineInterrupt &) {
        throw;
    } catch (...) {
        page.layoutError = currentExceptionText();
    }
}

// pdf and pictureSize keep their defaults; callers set them where they apply.
OpenFailure failure(OpenFailure::Kind kind, const std::string &detail = {})
{
    OpenFailure f;
    f.kind = kind;
    f.detail = detail;
    return f;
}

// Reads one picture from device; on failure fills why.
bool readPicture(QIODevice *device, const DecodeBudget &budget, ImageRead &read, OpenFailure &why)
{
    // A TooLarge result carries the declared size in both pictureSize and detail: 20000 by 20000
    // gives "20000 x 20000 pixels".
    read = readImageWithin(device, kMaxImagePixels, budget);
    switch (read.status) {
    case ImageRead::Ok:
        return true;
    case ImageRead::TooLarge:
        why = failure(OpenFailure::TooLarge,
                      std::to_string(read.size.width()) + " x " + std::to_string(read.size.height()) + " pixels");
        why.pictureSize = read.size;
        return false;
    case ImageRead::OverBudget:
        why = failure(OpenFailure::OverBudget, read.problem);
        return false;
    // Stopped carries no detail: runOpenedPicture ends such a run without calling the sink at all.
    case ImageRead::Stopped:
        why = failure(OpenFailure::Stopped);
        return false;
    case ImageRead::Undecodable:
        break;
    }
    // Undecodable falls out of the switch to here, carrying the reader's problem text.
    why = failure(OpenFailure::Undecodable, read.problem);
    return false;
}

PictureOpening openPictureSource(const PageSource &source, const DecodeBudget &budget)
{
    PictureOpening o;
    ImageRead read;
    // An already decoded picture skips decoding but is held to the same limit: a null picture is
    // Undecodable with "no picture", and one whose width times height, taken in 64 bits so it
    // cannot overflow, exceeds kMaxImagePixels is TooLarge.
    if (source.kind == PageSource::Picture) {
        read.image = source.picture;
        read.size = source.picture.size();
        read.status = source.picture.isNull()                                            ? ImageRead::Undecodable
                      : qint64(read.size.width()) * read.size.height() > kMaxImagePixels ? ImageRead::TooLarge
                                                                                         : ImageRead::Ok;
        if (read.status != ImageRead::Ok) {
            o.failure = read.status == ImageRead::TooLarge
                            ? failure(OpenFailure::TooLarge, std::to_string(read.size.width()) + " x " +
                                                                 std::to_string(read.size.height()) + " pixels")
                            : failure(OpenFailure::Undecodable, "no picture");
            o.failure.pictureSize = read.size;
            return o;
        }
    } else if (source.kind == PageSource::PictureBytes) {
        QByteArray copy = source.bytes;  // QBuffer wants a mutable array; a shallow copy
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        if (!readPicture(&buffer, budget, read, o.failure))
            return o;
    } else {
        // Files go through openRegularFile; its reason text becomes the detail of an Unreadable
        // failure.
        QFile file;
        QString reason;
        if (!openRegularFile(file, source.path, &reason)) {
            o.failure = failure(OpenFailure::Unreadable, reason.toStdString());
            return o;
        }
        if (!readPicture(&file, budget, read, o.failure))
            return o;
    }
    o.ok = true;
    // The size is taken after decoding, from the image that is kept.
    o.source.pictureSize = read.image.size();
    // Only the first picture of a multi-picture file is read: a 3-page TIFF gives "only the first
    // of 3 pages was read"; an animation says "frames" instead.
    if (read.imageCount > 1)
        o.source.unread = "only the first of " + std::to_string(read.imageCount) +
                          (read.animation ? " frames" : " pages") + " was read";
    o.picture = std::move(read.image);
    return o;
}

PipelineEnd runOpenedPicture(PictureOpening &opening, const PipelineOptions &o, PageSink &sink)
{
    // A stop while reading ends the run quietly; every other failure is reported through
    // openFailed.
    if (!opening.ok && opening.failure.kind == OpenFailure::Stopped)
        return PipelineEnd::Stopped;
    if (!opening.ok) {
        sink.openFailed(opening.failure);
        return PipelineEnd::OpenFailed;
    }
    // The sink may refuse the source, for instance over a page allowance, before anything is
    // recognised.
    if (!sink.opened(opening.source))
        return PipelineEnd::Refused;
    if (stopped(o))
        return PipelineEnd::Stopped;
    // -1 marks a picture, which has no page index.
    sink.pageStarted(-1);
    RecognisedPage page;
    {
        // Only the prepared copy is kept while the engine reads.
        const QImage picture = std::move(opening.picture);
        // Reset explicitly, so after the run the opening holds no picture whatever state the move
        // left behind.
        opening.picture = QImage();
        recognise(page, picture, o);
    }
    sink.pageDone(page);
    return PipelineEnd::Done;
}

PdfOpening openPdfSource(const PageSource &source, std::function<bool()> stop)
{
    PdfOpening opening;
    // Marks every failure of this opening as a PDF, so message() says "cannot load PDF" even for
    // an Unreadable file.
    opening.failure.pdf = true;
    // The PDF library opens files by name: a FIFO or a device must not reach it.
    QFile probe;
    QString reason;
    if (!openRegularFile(probe, source.path, &reason)) {
        opening.failure.kind = OpenFailure::Unreadable;
        opening.failure.detail = reason.toStdString();
        return opening;
    }
    // A damaged file of gigabytes takes minutes to look through: a stop ends that too.
    auto document = std::make_unique<PdfDocument>(source.path, stop);
    // A document that did not open becomes PdfNotLoaded without detail.
    if (!document->isOpen()) {
        opening.failure.kind = OpenFailure::PdfNotLoaded;
        return opening;
    }
    // A picture whose scans would hold the page's decoder for minutes refuses the whole
    // document before any page is drawn, as it would refuse a picture file.
    const JpegScanCount jpeg = firstRefusedPdfJpeg(&probe, stop);
    if (jpeg.tooMany()) {
        opening.failure.kind = OpenFailure::OverBudget;
        opening.failure.detail = jpegScanRefusalText(jpeg);
        return opening;
    }
    // A file the JPEG scan could not read is treated as a PDF that did not load.
    if (jpeg.unreadable) {
        opening.failure.kind = OpenFailure::PdfNotLoaded;
        opening.failure.detail = jpegUnreadableText();
        return opening;
    }
    // The page count is stored beside the document, so a front end can read it without touching
    // the document.
    opening.ok = true;
    opening.pageCount = document->pageCount();
    opening.document = std::move(document);
    return opening;
}

PipelineEnd runOpenedPdf(PdfOpening &opening, const PageSource &source, const PipelineOptions &o, PageSink &sink)
{
    // A file that is not there is told as such, even to a run that is being stopped.
    if (!opening.ok && opening.failure.kind == OpenFailure::Unreadable) {
        sink.openFailed(opening.failure);
        return PipelineEnd::OpenFailed;
    }
    // Only once an Unreadable failure is ruled out does a stop end the run without telling the
    // sink.
    if (stopped(o))
        return PipelineEnd::Stopped;
    if (!opening.ok) {
        sink.openFailed(opening.failure);
        return PipelineEnd::OpenFailed;
    }
    const PdfDocument &document = *opening.document;
    const int count = document.pageCount();
    // An empty selection means every page in document order: a 4-page document reads 0, 1, 2, 3.
    QVector<int> pages = source.pages;
    if (pages.isEmpty()) {
        pages.reserve(count);
        for (int i = 0; i < count; ++i)
            pages.append(i);
    }
    // A document without pages fails as NoPages; pdf is set by hand because failure() leaves it
    // false.
    if (count <= 0 || pages.isEmpty()) {
        OpenFailure f = failure(OpenFailure::NoPages);
        f.pdf = true;
        sink.openFailed(f);
        return PipelineEnd::OpenFailed;
    }
    OpenedSource opened;
    // pages counts what will be read and pageCount what the document holds: choosing 2 pages of 10
    // gives 2 and 10.
    opened.pages = pages.size();
    opened.pageCount = count;
    if (!sink.opened(opened))
        return PipelineEnd::Refused;

    // Each page gets its own drawing time; one that runs out fails alone, until kSlowPages have:
    // then the document is given up.
    QElapsedTimer steady;
    steady.start();
    // An injected clock replaces the steady timer; the default lambda captures the local timer,
    // which lives until this function returns.
    const std::function<qint64()> now = o.clock ? o.clock : [&steady] { return steady.elapsed(); };
    int slowPages = 0;
    qint64 drawingSince = 0;
    bool overTime = false;
    // Handed to renderPage: a stop request ends drawing, and so does the page running out of time;
    // overTime stays true once set so the loop can tell a timeout from a failed render. With 30
    // seconds, a page started at 1000 ms is over time once the clock passes 31000. A
    // pageDrawSeconds of 0 or less turns the limit off.
    const std::function<bool()> stopDrawing = [&] {
        if (stopped(o))
            return true;
        overTime = overTime || (o.pageDrawSeconds > 0 && now() - drawingSince > qint64(o.pageDrawSeconds) * 1000);
        return overTime;
    };
    for (int index : pages) {
        if (stopped(o))
            return PipelineEnd::Stopped;
        sink.pageStarted(index);
        RecognisedPage page;
        page.index = index;
        // After kSlowPages timeouts no further page is drawn, but each is still started and
        // reported Failed, so the sink sees every selected page.
        if (slowPages >= kSlowPages) {
            page.status = RecognisedPage::Failed;
            page.error = documentGivenUpText(kSlowPages, o.pageDrawSeconds);
            sink.pageDone(page);
            continue;
        }
        // Reset for each page, so one page's timeout does not mark the next.
        overTime = false;
        try {
            // Each page's time starts just before it is drawn.
            drawingSince = now();
            const QImage rendered = document.renderPage(index, source.dpi, stopDrawing);
            // A stop during drawing ends the run without reporting the half-drawn page.
            if (stopped(o))
                return PipelineEnd::Stopped;
            page.pageSize = document.pageSize(index);
            // A timeout is reported as such even when drawing returned an image.
            if (overTime) {
                page.status = RecognisedPage::Failed;
                page.error = pageDrawTimeText(o.pageDrawSeconds);
            } else if (rendered.isNull()) {
                page.status = RecognisedPage::NotRendered;
            } else {
                recognise(page, rendered, o);
            }
        } catch (const PipelineInterrupt &) {
            throw;
        } catch (...) {
            page.status = RecognisedPage::Failed;
            page.error = currentExceptionText();
        }
        // Only failures other than timeouts count for stopAtFailure; a timeout counts toward
        // slowPages instead.
        const bool engineFailed = page.status == RecognisedPage::Failed && !overTime;
        slowPages += overTime ? 1 : 0;
        sink.pageDone(page);
        if (engineFailed && o.stopAtFailure)
            break;
    }
    // Done also when stopAtFailure ended the loop early.
    return PipelineEnd::Done;
}

}  // namespace

std::string pageDrawTimeText(int seconds)
{
    return "drawing the page took longer than " + std::to_string(seconds) + " seconds";
}

std::string documentGivenUpText(int slowPages, int seconds)
{
    return "not read: " + std::to_string(slowPages) + " pages took longer than " + std::to_string(seconds) +
           " seconds to draw";
}

// Carries the run's stop and clock over to decoding, so a picture is held to the same stop and
// time source as the rest of the run.
DecodeBudget decodeBudget(const PipelineOptions &options)
{
    DecodeBudget budget;
    budget.seconds = options.pictureDecodeSeconds;
    budget.stop = options.stop;
    budget.clock = options.clock;
    return budget;
}

PageRecognizer engineRecognizer(EngineHolder &engine)
{
    // Captures engine by reference, so the recognizer must not outlive it.
    return [&engine](const EngineInput &input) { return engine.recognize(input.pixels()); };
}

PageRecognizer engineRecognizer(EngineHolder &engine, EngineHolder::TurnWait wait)
{
    return [&engine, wait = std::move(wait)](const EngineInput &input) {
        // An empty result means the wait for the engine's turn ended without a reading; it becomes
        // PipelineInterrupt, ending the run rather than failing one page.
        std::optional<std::vector<OcrBlock>> blocks = engine.recognize(input.pixels(), wait);
        if (!blocks)
            throw PipelineInterrupt();
        return std::move(*blocks);
    };
}

std::string OnePageSink::failureText(Wording wording) const
{
    // Detail wording prefers the failure's detail and falls back to message() when the detail is
    // empty.
    if (!opened)
        return wording == Wording::Detail && !failure.detail.empty() ? failure.detail : failure.message();
    if (page.status == RecognisedPage::Recognised)
        return {};
    // A page that failed without error text, or that was NotRendered, gets a generic line.
    return page.error.empty() ? "the picture cannot be recognised" : page.error;
}

std::string OpenFailure::message() const
{
    // Unreadable depends on the pdf flag; OverBudget uses detail as the whole message, so an empty
    // detail gives an empty message.
    switch (kind) {
    case Unreadable:
        return pdf ? "cannot load PDF" : "cannot load image";
    case Undecodable:
        return "cannot load image";
    case TooLarge:
        return imageTooLargeText();
    case OverBudget:
        return detail;
    case Stopped:
        return "stopped";
    case PdfNotLoaded:
        return "cannot load PDF";
    case NoPages:
        return "PDF has no pages";
    }
    // Reached only for a value outside the enum.
    return "cannot load image";
}

PictureOpening openPicture(const PageSource &source, const PipelineOptions &options)
{
    return openPictureSource(source, decodeBudget(options));
}

PipelineEnd runPipeline(PictureOpening &opening, const PipelineOptions &options, PageSink &sink)
{
    return runOpenedPicture(opening, options, sink);
}

// Defined here rather than in the header, so the unique_ptr to the forward-declared PdfDocument is
// destroyed where its type is complete.
PdfOpening::PdfOpening() = default;
PdfOpening::~PdfOpening() = default;
PdfOpening::PdfOpening(PdfOpening &&) noexcept = default;
PdfOpening &PdfOpening::operator=(PdfOpening &&) noexcept = default;

PdfOpening openPdf(const PageSource &source, std::function<bool()> stop)
{
    // Catches every exception, PipelineInterrupt included, so openPdf never throws; each becomes a
    // PdfNotLoaded failure without detail.
    try {
        return openPdfSource(source, std::move(stop));
    } catch (...) {
        PdfOpening opening;
        opening.failure.pdf = true;
        opening.failure.kind = OpenFailure::PdfNotLoaded;
        return opening;
    }
}

PipelineEnd runPipeline(PdfOpening &opening, const PageSource &source, const PipelineOptions &options, PageSink &sink)
{
    return runOpenedPdf(opening, source, options, sink);
}

PipelineEnd runPipeline(const PageSource &source, const PipelineOptions &options, PageSink &sink)
{
    if (source.isPdf()) {
        // The stop given to the opening captures options by reference, which holds because the
        // opening lives only within this call.
        PdfOpening opening = openPdfSource(source, [&options] { return stopped(options); });
        return runOpenedPdf(opening, source, options, sink);
    }
    PictureOpening opening = openPictureSource(source, decodeBudget(options));
    return runOpenedPicture(opening, options, sink);
}
