/*
 * Opens PDF files through a PDF library bound by name once per process, and turns their pages into
 * RGB32 pictures. initLibrary binds every entry point under a mutex. open hands the library a
 * file-access record whose read callback goes through a QFile owned by a PdfFileReading, so every
 * read can ask the caller's stop first. renderPage points that reading at the render's own stop
 * while the page is drawn, so both the progressive render's pause callback and the file reads it
 * causes can end it. handle_ and file_ are set, moved and released together, the document always
 * before the reading it reads through.
 */
#include "documents/PdfDocument.h"

#include "documents/ImageInput.h"
#include "platform/FileNames.h"
#include "platform/InputFile.h"
#include "platform/PdfBackend.h"

#include <QDebug>
#include <QFile>

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// The library's entry points, bound by name.
struct PdfFunctions {
    PdfBackend::InitLibraryFn initLibrary = nullptr;
    PdfBackend::DestroyLibraryFn destroyLibrary = nullptr;
    PdfBackend::LoadCustomDocumentFn loadCustomDocument = nullptr;
    PdfBackend::CloseDocumentFn closeDocument = nullptr;
    PdfBackend::GetPageCountFn getPageCount = nullptr;
    PdfBackend::LoadPageFn loadPage = nullptr;
    PdfBackend::ClosePageFn closePage = nullptr;
    PdfBackend::GetPageSizeFn getPageWidth = nullptr;
    PdfBackend::GetPageSizeFn getPageHeight = nullptr;
    PdfBackend::BitmapCreateFn bitmapCreate = nullptr;
    PdfBackend::BitmapDestroyFn bitmapDestroy = nullptr;
    PdfBackend::BitmapGetBufferFn bitmapGetBuffer = nullptr;
    PdfBackend::BitmapGetStrideFn bitmapGetStride = nullptr;
    PdfBackend::RenderPageBitmapFn renderPageBitmap = nullptr;
    PdfBackend::RenderPageBitmapStartFn renderPageBitmapStart = nullptr;
    PdfBackend::RenderPageCloseFn renderPageClose = nullptr;
    PdfBackend::BitmapFillRectFn bitmapFillRect = nullptr;
    PdfBackend::GetLastErrorFn getLastError = nullptr;  // optional: only logged
};

// Process-wide: the library is bound and initialised once, by whichever thread comes first;
// the entry points are only read after that.
PdfFunctions functions;
// Set only after functions is fully written under initMutex. A thread that loads true therefore
// sees the bound entry points, even though it takes the fast path without the lock.
std::atomic<bool> initialized{false};
std::mutex initMutex;

// Looks up name in the backend and stores it in slot, cast to the slot's function type; false when
// the name is not found.
template <typename F>
bool bind(F &slot, const char *name)
{
    slot = reinterpret_cast<F>(PdfBackend::symbol(name));
    return slot != nullptr;
}

bool bindAll()
{
    // Bound into a local copy, which is copied into functions only when every required entry point
    // was found. On failure the global stays as it was and initialized stays false, so a later
    // initLibrary call tries again.
    PdfFunctions f;
    bool complete = true;
    complete &= bind(f.initLibrary, "FPDF_InitLibrary");
    complete &= bind(f.destroyLibrary, "FPDF_DestroyLibrary");
    complete &= bind(f.loadCustomDocument, "FPDF_LoadCustomDocument");
    complete &= bind(f.closeDocument, "FPDF_CloseDocument");
    complete &= bind(f.getPageCount, "FPDF_GetPageCount");
    complete &= bind(f.loadPage, "FPDF_LoadPage");
    complete &= bind(f.closePage, "FPDF_ClosePage");
    complete &= bind(f.getPageWidth, "FPDF_GetPageWidth");
    complete &= bind(f.getPageHeight, "FPDF_GetPageHeight");
    complete &= bind(f.bitmapCreate, "FPDFBitmap_Create");
    complete &= bind(f.bitmapDestroy, "FPDFBitmap_Destroy");
    complete &= bind(f.bitmapGetBuffer, "FPDFBitmap_GetBuffer");
    complete &= bind(f.bitmapGetStride, "FPDFBitmap_GetStride");
    complete &= bind(f.renderPageBitmap, "FPDF_RenderPageBitmap");
    complete &= bind(f.renderPageBitmapStart, "FPDF_RenderPageBitmap_Start");
    complete &= bind(f.renderPageClose, "FPDF_RenderPage_Close");
    complete &= bind(f.bitmapFillRect, "FPDFBitmap_FillRect");
    // Left out of complete: a missing error query only costs the logged error code.
    bind(f.getLastError, "FPDF_GetLastError");
    if (!complete)
        return false;
    functions = f;
    return true;
}

void logLastError()
{
    if (functions.getLastError)
        qWarning() << "[PdfHelper] PDF error code:" << static_cast<qulonglong>(functions.getLastError());
}

// Deleters for unique_ptr, so that every early return in renderOpenPage and pageSize closes the
// page and destroys the bitmap.
struct PageCloser {
    void operator()(PdfPageHandle *page) const { functions.closePage(page); }
};
struct BitmapDestroyer {
    void operator()(PdfBitmapHandle *bitmap) const { functions.bitmapDestroy(bitmap); }
};

using Page = std::unique_ptr<PdfPageHandle, PageCloser>;

// The page, or null (logged) when it cannot be loaded.
Page loadPage(PdfDocumentHandle *document, int page)
{
    Page p(functions.loadPage(document, page));
    if (!p) {
        qWarning() << "[PdfHelper] ERROR: failed to load page:" << page;
        logLastError();
    }
    return p;
}

// The pause object of a render that the caller may stop.
struct StopPause : PdfBackend::Pause {
    // Points at the caller's stop, which outlives the render call. A null pointer or an empty
    // function never pauses; an answer of true makes the library return early with
    // RenderToBeContinued.
    const std::function<bool()> *stop = nullptr;
    static int needToPauseNow(PdfBackend::Pause *self)
    {
        const auto *pause = static_cast<StopPause *>(self);
        // The pointer, then the function's emptiness, are checked before the function is called,
        // so an empty stop reads as "go on".
        return pause->stop && *pause->stop && (*pause->stop)() ? 1 : 0;
    }
};

struct PixelSize {
    double width = 0;
    double height = 0;
};

// Points are 1/72 inch, and each side is truncated to whole pixels. For example, A4 is 595 x 842
// points; at 300 dpi the scale is 4.1667, which gives 2479.17 x 3508.33 and so 2479 x 3508 pixels.
PixelSize pixelsAt(double widthPoints, double heightPoints, double dpi)
{
    const double scale = dpi / 72.0;
    return {std::trunc(widthPoints * scale), std::trunc(heightPoints * scale)};
}

// The checks run in order: document present, library bound, dpi within range, then page index
// against the page count read now. Any failure returns a null QImage after a warning.
QImage renderOpenPage(PdfDocumentHandle *document, int page, int dpi, const std::function<bool()> &stop)
{
    qDebug() << "[PdfHelper] renderPage start: page=" << page << ", dpi=" << dpi;
    if (!document) {
        qWarning() << "[PdfHelper] ERROR: no document loaded";
        return QImage();
    }
    if (!PdfDocument::initLibrary()) {
        qWarning() << "[PdfHelper] ERROR: library not initialized";
        return QImage();
    }
    if (dpi < PdfDocument::kMinimumDpi || dpi > PdfDocument::kMaximumDpi) {
        qWarning() << "[PdfHelper] ERROR: dpi out of range:" << dpi << "(allowed" << PdfDocument::kMinimumDpi << "to"
                   << PdfDocument::kMaximumDpi << ")";
        return QImage();
    }

    const int total = functions.getPageCount(document);
    qDebug() << "[PdfHelper] totalPages=" << total;
    if (page < 0 || page >= total) {
        qWarning() << "[PdfHelper] ERROR: invalid page index:" << page << " (total=" << total << ")";
        return QImage();
    }

    qDebug() << "[PdfHelper] loading page " << page << "...";
    Page pdfPage = loadPage(document, page);
    if (!pdfPage)
        return QImage();
    qDebug() << "[PdfHelper] page loaded successfully";

    const double width = functions.getPageWidth(pdfPage.get());
    const double height = functions.getPageHeight(pdfPage.get());
    qDebug() << "[PdfHelper] page size (points): width=" << width << ", height=" << height;

    // Checked in floating point, before anything is cut to int: a huge or broken page size
    // must not overflow into a small or negative bitmap. A page too large for the pixel
    // limit at this resolution is drawn at the resolution that just fits: the limit keeps a
    // page from taking gigabytes, and a lower resolution still gives the page to read.
    double effectiveDpi = dpi;
    PixelSize size = pixelsAt(width, height, effectiveDpi);
    if (size.width * size.height > static_cast<double>(kMaxImagePixels)) {
        // Pixels are (w * d / 72) * (h * d / 72). Setting that equal to the limit and solving for
        // d gives this dpi. Truncating each side can only lower the product, apart from rounding,
        // which the next check catches.
        effectiveDpi = 72.0 * std::sqrt(static_cast<double>(kMaxImagePixels) / (width * height));
        size = pixelsAt(width, height, effectiveDpi);
        qWarning().noquote() << QStringLiteral("[PdfHelper] page %1 too large at %2 dpi: rendered at %3 dpi, "
                                               "%4 x %5 pixels, to stay within %6 pixels")
                                    .arg(page)
                                    .arg(dpi)
                                    .arg(effectiveDpi, 0, 'f', 2)
                                    .arg(size.width, 0, 'f', 0)
                                    .arg(size.height, 0, 'f', 0)
                                    .arg(kMaxImagePixels);
    }
    // The negated comparison also rejects NaN. A zero-area page gets 0 x 0 here. An infinite size
    // makes effectiveDpi 0 and the sides NaN, so both end here and not in bitmapCreate.
    if (!(size.width >= 1.0 && size.height >= 1.0) || size.width * size.height > static_cast<double>(kMaxImagePixels)) {
        qWarning() << "[PdfHelper] ERROR: unusable render size (pixels): width=" << size.width
                   << ", height=" << size.height;
        return QImage();
    }
    // Both values are whole numbers of at least 1. Since the other side is at least 1, each side
    // is no larger than the pixel product, which is within kMaxImagePixels.
    const int pixelWidth = static_cast<int>(size.width);
    const int pixelHeight = static_cast<int>(size.height);
    qDebug() << "[PdfHelper] render size (pixels): width=" << pixelWidth << ", height=" << pixelHeight;

    qDebug() << "[PdfHelper] creating bitmap...";
    std::unique_ptr<PdfBitmapHandle, BitmapDestroyer> bitmap(functions.bitmapCreate(pixelWidth, pixelHeight, 0));
    if (!bitmap) {
        qWarning() << "[PdfHelper] ERROR: failed to create bitmap";
        return QImage();
    }
    qDebug() << "[PdfHelper] bitmap created";

    qDebug() << "[PdfHelper] filling white background...";
    // Opaque white under the whole bitmap, so that areas the page leaves undrawn come out white in
    // the picture.
    functions.bitmapFillRect(bitmap.get(), 0, 0, pixelWidth, pixelHeight, 0xFFFFFFFFUL);

    qDebug() << "[PdfHelper] rendering page to bitmap...";
    // The library calls back through pause.NeedToPauseNow with this object, which is how
    // StopPause::needToPauseNow reaches stop.
    StopPause pause;
    pause.version = 1;
    pause.NeedToPauseNow = StopPause::needToPauseNow;
    pause.user = nullptr;
    pause.stop = &stop;
    const int status =
        functions.renderPageBitmapStart(bitmap.get(), pdfPage.get(), 0, 0, pixelWidth, pixelHeight, 0, 0, &pause);
    // Called for both a finished and a paused render, so the progressive render state is released
    // before the page's deleter closes the page.
    functions.renderPageClose(pdfPage.get());
    // A paused render is never continued: the partly drawn bitmap is dropped and a null image is
    // returned, while the document stays open.
    if (status == PdfBackend::RenderToBeContinued) {
        qDebug() << "[PdfHelper] rendering stopped: page" << page;
        return QImage();
    }
    qDebug() << "[PdfHelper] page rendered to bitmap";

    const auto *buffer = static_cast<const uchar *>(functions.bitmapGetBuffer(bitmap.get()));
    const int stride = functions.bitmapGetStride(bitmap.get());
    qDebug() << "[PdfHelper] bitmap buffer: ptr=" << static_cast<const void *>(buffer) << ", stride=" << stride;
    // Each row must hold at least 4 bytes per pixel. A smaller stride would make the copy below
    // read past its row.
    if (!buffer || stride < pixelWidth * 4) {
        qWarning() << "[PdfHelper] ERROR: failed to get bitmap buffer";
        return QImage();
    }

    // Blue, green, red in the same byte order as RGB32 on this machine; the fourth byte
    // carries nothing in the bitmap and must be 255 in the picture.
    QImage image(pixelWidth, pixelHeight, QImage::Format_RGB32);
    if (image.isNull()) {
        qWarning() << "[PdfHelper] ERROR: failed to create bitmap";
        return QImage();
    }
    // Rows are copied one by one using the library's stride, because its rows may be padded.
    // memcpy reads each pixel without relying on the buffer's alignment, and the OR forces the
    // alpha byte that RGB32 needs.
    for (int y = 0; y < pixelHeight; ++y) {
        const uchar *source = buffer + static_cast<qsizetype>(y) * stride;
        auto *target = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < pixelWidth; ++x) {
            quint32 pixel;
            std::memcpy(&pixel, source + 4 * x, 4);
            target[x] = pixel | 0xFF000000u;
        }
    }

    qDebug() << "[PdfHelper] cleaning up...";
    // The bitmap and then the page are released here, because the image already holds its own copy
    // of the pixels.
    bitmap.reset();
    pdfPage.reset();
    qDebug() << "[PdfHelper] cleanup done";

    qDebug() << "[PdfHelper] renderPage SUCCESS: page" << page << "size:" << image.size();
    return image;
}

}  // namespace

// The open file a document reads through, and whether its reader asked it to stop.
struct PdfFileReading {
    QFile file;
    std::function<bool()> stop;
    // The stop of the page being drawn, while one is: the library reads a picture's data as it
    // decodes it (a JPEG's scans, a piece at a time), and a decoding that cannot be ended in
    // between ends with its data.
    const std::function<bool()> *drawingStop = nullptr;
    bool drawingStopped = false;  // the drawing stop said so: it is not asked again
    // The record the library reads through. m_Param points back at this object, which lives behind
    // a unique_ptr so that its address stays the same when a PdfDocument is moved.
    PdfBackend::FileAccess access{};
    // Set when stop ended a read, so open() can log a stopped load rather than a failed one.
    bool stopped = false;

    // Returns 1 only when exactly size bytes were read at position, and 0 otherwise. The open-time
    // stop is asked on every read for the document's whole life; the drawing stop is asked only
    // while renderPage has set it.
    static int readBlock(void *param, unsigned long position, unsigned char *buffer, unsigned long size)
    {
        auto *reading = static_cast<PdfFileReading *>(param);
        if (reading->stop && reading->stop()) {
            reading->stopped = true;
            return 0;
        }
        // The assignment latches the first true answer. Every later read in the same render fails
        // without calling the drawing stop again, until DrawingReads clears the latch for the next
        // render.
        if (reading->drawingStop && *reading->drawingStop &&
            (reading->drawingStopped || (reading->drawingStopped = (*reading->drawingStop)())))
            return 0;
        const auto n = static_cast<qint64>(size);
        return reading->file.seek(static_cast<qint64>(position)) &&
                       reading->file.read(reinterpret_cast<char *>(buffer), n) == n
                   ? 1
                   : 0;
    }
};

PdfDocument::PdfDocument() = default;

PdfDocument::PdfDocument(const QString &path, std::function<bool()> stop)
{
    open(path, std::move(stop));
}

PdfDocument::~PdfDocument()
{
    close();
}

// The moved-from object keeps no handle and a null file_. Its destructor's close therefore touches
// neither the library nor the reading, which keeps its address for m_Param.
PdfDocument::PdfDocument(PdfDocument &&other) noexcept : handle_(other.handle_), file_(std::move(other.file_))
{
    other.handle_ = nullptr;
}

PdfDocument &PdfDocument::operator=(PdfDocument &&other) noexcept
{
    // Guards self-move, where close() would otherwise destroy the very document being assigned.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        file_ = std::move(other.file_);
        other.handle_ = nullptr;
    }
    return *this;
}

// Uses double-checked locking. The unlocked load skips the mutex once binding is done, and the
// second load under the lock stops two racing threads from both calling the library's init.
bool PdfDocument::initLibrary()
{
    if (initialized.load()) {
        qDebug() << "[PdfHelper] already initialized";
        return true;
    }
    std::lock_guard<std::mutex> lock(initMutex);
    if (initialized.load())
        return true;
    qDebug() << "[PdfHelper] initializing library...";
    qDebug() << "[PdfHelper] binding the Poppler PDF backend...";
    qDebug() << "[PdfHelper] getting function pointers...";
    if (!bindAll()) {
        qWarning() << "[PdfHelper] failed to get function pointers from the PDF backend";
        return false;
    }
    functions.initLibrary();
    initialized = true;
    qDebug() << "[PdfHelper] PDF backend initialized (Poppler)";
    return true;
}

// close() runs first, so on every false return nothing is open. Any exception is caught and ends
// in close() as well.
bool PdfDocument::open(const QString &path, std::function<bool()> stop)
{
    try {
        qDebug() << "[PdfHelper] load start: " << path;
        close();
        qDebug() << "[PdfHelper] previous document closed";
        if (!initLibrary()) {
            qWarning() << "[PdfHelper] ERROR: PDF library not initialized";
            return false;
        }
        // Looked at, not opened (a FIFO would be waited on), then opened only as a regular
        // file.
        const PathCheck check = checkInputPath(path);
        // Created before the file is opened, so the QFile is opened in its final heap location.
        // That address goes into access.m_Param below.
        auto reading = std::make_unique<PdfFileReading>();
        if (check.kind != PathKind::RegularFile || !openRegularFile(reading->file, path)) {
            qWarning() << "[PdfHelper] ERROR: file not found:" << path;
            return false;
        }
        qDebug() << "[PdfHelper] file exists, size:" << reading->file.size() << "bytes";
        reading->stop = std::move(stop);
        // The library reads only within this length, taken from the opened file's size at the time
        // of opening.
        reading->access.m_FileLen = static_cast<unsigned long>(reading->file.size());
        reading->access.m_GetBlock = PdfFileReading::readBlock;
        reading->access.m_Param = reading.get();
        qDebug() << "[PdfHelper] loading document with path:" << encodeFileName(path);
        handle_ = functions.loadCustomDocument(&reading->access, nullptr);
        if (!handle_) {
            if (reading->stopped) {
                qDebug() << "[PdfHelper] loading stopped:" << path;
            } else {
                qWarning() << "[PdfHelper] ERROR: FPDF_LoadDocument failed:" << path;
                logLastError();
            }
            return false;
        }
        // The reading is kept only once a handle exists. On a failed load, reading is freed when
        // the function returns, and no document refers to it.
        file_ = std::move(reading);
        qDebug() << "[PdfHelper] document loaded successfully";
        const int count = functions.getPageCount(handle_);
        qDebug() << "[PdfHelper] page count:" << count;
        if (count <= 0) {
            qWarning() << "[PdfHelper] ERROR: PDF has no pages:" << path;
            // Releases both the handle and the reading, so a document with no pages is left
            // closed.
            close();
            return false;
        }
        qDebug() << "[PdfHelper] load SUCCESS:" << path << "pages:" << count;
        return true;
    } catch (const std::exception &e) {
        qWarning() << "[PdfHelper] EXCEPTION in load:" << e.what();
    } catch (...) {
        qWarning() << "[PdfHelper] UNKNOWN EXCEPTION in load";
    }
    close();
    return false;
}

int PdfDocument::pageCount() const
{
    // The library is asked each time; the count is not cached.
    return handle_ ? functions.getPageCount(handle_) : 0;
}

// Loads the page just to read its size, and the Page deleter closes it again on return. NaN,
// infinite, zero and negative sizes all give an empty QSizeF.
QSizeF PdfDocument::pageSize(int page) const
{
    try {
        if (!handle_ || page < 0 || page >= functions.getPageCount(handle_))
            return QSizeF();
        const Page pdfPage = loadPage(handle_, page);
        if (!pdfPage)
            return QSizeF();
        const QSizeF size(functions.getPageWidth(pdfPage.get()), functions.getPageHeight(pdfPage.get()));
        const bool usable =
            std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
        return usable ? size : QSizeF();
    } catch (const std::exception &e) {
        qWarning() << "[PdfHelper] EXCEPTION in pageSize:" << e.what();
    } catch (...) {
        qWarning() << "[PdfHelper] UNKNOWN EXCEPTION in pageSize";
    }
    return QSizeF();
}

QImage PdfDocument::renderPage(int page, int dpi, const std::function<bool()> &stop) const
{
    // Sets drawingStop to this call's stop and clears the latch for the whole render, then clears
    // drawingStop on every exit, including exceptions. A later read, for example from pageSize,
    // then never calls a stop function that no longer exists. With no document open, file_ is null
    // and the guard does nothing.
    struct DrawingReads {
        PdfFileReading *reading;
        DrawingReads(PdfFileReading *r, const std::function<bool()> &stop) : reading(r)
        {
            if (reading) {
                reading->drawingStop = &stop;
                reading->drawingStopped = false;
            }
        }
        ~DrawingReads()
        {
            if (reading)
                reading->drawingStop = nullptr;
        }
    } reads(file_.get(), stop);
    try {
        return renderOpenPage(handle_, page, dpi, stop);
    } catch (const std::exception &e) {
        qWarning() << "[PdfHelper] EXCEPTION in renderPage:" << e.what();
    } catch (...) {
        qWarning() << "[PdfHelper] UNKNOWN EXCEPTION in renderPage";
    }
    return QImage();
}

// handle_ is cleared before the library call, so this object never holds a handle that has already
// been closed. A second call finds nothing open and only resets an already null file_.
void PdfDocument::close()
{
    qDebug() << "[PdfHelper] close() called";
    if (handle_) {
        qDebug() << "[PdfHelper] closing document...";
        PdfDocumentHandle *document = handle_;
        handle_ = nullptr;
        functions.closeDocument(document);
        qDebug() << "[PdfHelper] document closed successfully";
    } else {
        qDebug() << "[PdfHelper] no document to close";
    }
    // Only once the document that reads through it is gone.
    file_.reset();
    qDebug() << "[PdfHelper] close() completed successfully";
}
