/*
 * Keeps at most one PDF document open for the whole process, through free functions, with the
 * library bound on first use. load opens a file by its native name using the library's own file
 * reading, and closes any earlier document first. pageCount, pageSize and renderPage all work on
 * that one document until close or the next load. renderPage draws a page in a single call that
 * cannot be stopped, and refuses, rather than shrinks, a page that would exceed kMaximumPixels. It
 * returns a QPixmap; none of the state is locked.
 */
#include "documents/PdfHelper.h"

#include "platform/FileNames.h"
#include "platform/PdfBackend.h"

#include <QDebug>
#include <QImage>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

namespace {

// The library's entry points, bound by name.
struct PdfFunctions {
    PdfBackend::InitLibraryFn initLibrary = nullptr;
    PdfBackend::DestroyLibraryFn destroyLibrary = nullptr;
    PdfBackend::LoadDocumentFn loadDocument = nullptr;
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
    PdfBackend::BitmapFillRectFn bitmapFillRect = nullptr;
    PdfBackend::GetLastErrorFn getLastError = nullptr;  // optional: only logged
};

// Process-wide: one library, one open document (all callers are on the main thread).
PdfFunctions functions;
// A plain flag with no lock, set only after every required entry point was bound and the library's
// init has run.
bool initialized = false;
// The only open document; load and close replace it, and every query reads it.
PdfDocumentHandle *openDocument = nullptr;

template <typename F>
bool bind(F &slot, const char *name)
{
    slot = reinterpret_cast<F>(PdfBackend::symbol(name));
    return slot != nullptr;
}

bool bindAll()
{
    // Bound into a local copy and copied into functions only when complete, so a failed bind
    // leaves the global entry points untouched and initialized false.
    PdfFunctions f;
    bool complete = true;
    complete &= bind(f.initLibrary, "FPDF_InitLibrary");
    complete &= bind(f.destroyLibrary, "FPDF_DestroyLibrary");
    complete &= bind(f.loadDocument, "FPDF_LoadDocument");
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
    complete &= bind(f.bitmapFillRect, "FPDFBitmap_FillRect");
    // Optional: its absence does not fail binding.
    bind(f.getLastError, "FPDF_GetLastError");
    if (!complete) return false;
    functions = f;
    return true;
}

void logLastError()
{
    if (functions.getLastError)
        qWarning() << "[PdfHelper] PDF error code:" << static_cast<qulonglong>(functions.getLastError());
}

// Deleters for unique_ptr, so that each early return closes the page and destroys the bitmap.
struct PageCloser {
    void operator()(PdfPageHandle *page) const { functions.closePage(page); }
};
struct BitmapDestroyer {
    void operator()(PdfBitmapHandle *bitmap) const { functions.bitmapDestroy(bitmap); }
};

QPixmap renderOpenPage(int page, int dpi)
{
    qDebug() << "[PdfHelper] renderPage start: page=" << page << ", dpi=" << dpi;
    if (!openDocument) {
        qWarning() << "[PdfHelper] ERROR: no document loaded";
        return QPixmap();
    }
    if (!PdfHelper::initLibrary()) {
        qWarning() << "[PdfHelper] ERROR: library not initialized";
        return QPixmap();
    }
    if (dpi < PdfHelper::kMinimumDpi || dpi > PdfHelper::kMaximumDpi) {
        qWarning() << "[PdfHelper] ERROR: dpi out of range:" << dpi << "(allowed" << PdfHelper::kMinimumDpi
                   << "to" << PdfHelper::kMaximumDpi << ")";
        return QPixmap();
    }

    const int total = functions.getPageCount(openDocument);
    qDebug() << "[PdfHelper] totalPages=" << total;
    if (page < 0 || page >= total) {
        qWarning() << "[PdfHelper] ERROR: invalid page index:" << page << " (total=" << total << ")";
        return QPixmap();
    }

    qDebug() << "[PdfHelper] loading page " << page << "...";
    std::unique_ptr<PdfPageHandle, PageCloser> pdfPage(functions.loadPage(openDocument, page));
    if (!pdfPage) {
        qWarning() << "[PdfHelper] ERROR: failed to load page:" << page;
        logLastError();
        return QPixmap();
    }
    qDebug() << "[PdfHelper] page loaded successfully";

    const double width = functions.getPageWidth(pdfPage.get());
    const double height = functions.getPageHeight(pdfPage.get());
    qDebug() << "[PdfHelper] page size (points): width=" << width << ", height=" << height;

    // For example, US Letter is 612 x 792 points; at 150 dpi the scale is 2.0833, which gives
    // exactly 1275 x 1650 pixels.
    const double scale = dpi / 72.0;
    const double pixelWidthF = std::trunc(width * scale);
    const double pixelHeightF = std::trunc(height * scale);
    // Checked in floating point, before anything is cut to int: a huge or broken page
    // size must not overflow into a small or negative bitmap.
    if (!(pixelWidthF >= 1.0 && pixelHeightF >= 1.0)
        || pixelWidthF * pixelHeightF > static_cast<double>(PdfHelper::kMaximumPixels)) {
        qWarning() << "[PdfHelper] ERROR: unusable render size (pixels): width=" << pixelWidthF
                   << ", height=" << pixelHeightF << "(at most" << PdfHelper::kMaximumPixels << "pixels)";
        return QPixmap();
    }
    const int pixelWidth = static_cast<int>(pixelWidthF);
    const int pixelHeight = static_cast<int>(pixelHeightF);
    qDebug() << "[PdfHelper] render size (pixels): width=" << pixelWidth << ", height=" << pixelHeight;

    qDebug() << "[PdfHelper] creating bitmap...";
    std::unique_ptr<PdfBitmapHandle, BitmapDestroyer> bitmap(functions.bitmapCreate(pixelWidth, pixelHeight, 0));
    if (!bitmap) {
        qWarning() << "[PdfHelper] ERROR: failed to create bitmap";
        return QPixmap();
    }
    qDebug() << "[PdfHelper] bitmap created";

    qDebug() << "[PdfHelper] filling white background...";
    // Opaque white under the whole bitmap, so areas the page leaves undrawn come out white.
    functions.bitmapFillRect(bitmap.get(), 0, 0, pixelWidth, pixelHeight, 0xFFFFFFFFUL);

    qDebug() << "[PdfHelper] rendering page to bitmap...";
    // A single blocking call with no pause object, so a long page cannot be interrupted, and its
    // result is not checked.
    functions.renderPageBitmap(bitmap.get(), pdfPage.get(), 0, 0, pixelWidth, pixelHeight, 0, 0);
    qDebug() << "[PdfHelper] page rendered to bitmap";

    const auto *buffer = static_cast<const uchar *>(functions.bitmapGetBuffer(bitmap.get()));
    const int stride = functions.bitmapGetStride(bitmap.get());
    qDebug() << "[PdfHelper] bitmap buffer: ptr=" << static_cast<const void *>(buffer) << ", stride=" << stride;
    // Each row needs at least 4 bytes per pixel, or the copy below would read past it.
    if (!buffer || stride < pixelWidth * 4) {
        qWarning() << "[PdfHelper] ERROR: failed to get bitmap buffer";
        return QPixmap();
    }

    // Blue, green, red in the same byte order as RGB32 on this machine; the fourth byte
    // carries nothing in the bitmap and must be 255 in the picture.
    QImage image(pixelWidth, pixelHeight, QImage::Format_RGB32);
    if (image.isNull()) {
        qWarning() << "[PdfHelper] ERROR: failed to create bitmap";
        return QPixmap();
    }
    // The copy steps by the library's stride to skip row padding, reads each pixel with memcpy
    // whatever the alignment, and sets the alpha byte to 255 as RGB32 needs.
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
    bitmap.reset();
    pdfPage.reset();
    qDebug() << "[PdfHelper] cleanup done";

    qDebug() << "[PdfHelper] renderPage SUCCESS: page" << page << "size:" << image.size();
    // The image is converted to a pixmap, a type Qt ties to the GUI thread, which matches the
    // main-thread use of this module's state.
    return QPixmap::fromImage(std::move(image));
}

}  // namespace

namespace PdfHelper {

// No lock is taken. A failed bind returns false and leaves initialized false, so the next call
// tries binding again.
bool initLibrary()
{
    if (initialized) {
        qDebug() << "[PdfHelper] already initialized";
        return true;
    }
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

// The earlier document is closed first, so a failed load leaves nothing open.
bool load(const QString &path)
{
    try {
        qDebug() << "[PdfHelper] load start: " << path;
        close();
        qDebug() << "[PdfHelper] previous document closed";
        if (!initLibrary()) {
            qWarning() << "[PdfHelper] ERROR: PDF library not initialized";
            return false;
        }
        // The backend takes the name as the file system spells it (it checks that a regular
        // file is there), so any file name opens as it is: no copy needed.
        const QByteArray nativePath = encodeFileName(path);
        qDebug() << "[PdfHelper] loading document with path:" << nativePath;
        // The library opens and reads the file itself, by its encoded name; the second argument is
        // passed as null.
        openDocument = functions.loadDocument(nativePath.constData(), nullptr);
        if (!openDocument) {
            qWarning() << "[PdfHelper] ERROR: FPDF_LoadDocument failed:" << path;
            logLastError();
            return false;
        }
        qDebug() << "[PdfHelper] document loaded successfully";
        const int count = functions.getPageCount(openDocument);
        qDebug() << "[PdfHelper] page count:" << count;
        if (count <= 0) {
            qWarning() << "[PdfHelper] ERROR: PDF has no pages:" << path;
            // A document with no pages is closed again here, and openDocument is cleared, so
            // pageCount then reports 0.
            functions.closeDocument(openDocument);
            openDocument = nullptr;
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

int pageCount()
{
    // 0 when nothing is open, or when the library was never bound, so that no entry point is
    // called.
    if (!openDocument || !initialized) return 0;
    return functions.getPageCount(openDocument);
}

QSizeF pageSize(int page)
{
    try {
        // The page index is checked against the count before the page is loaded, and an
        // out-of-range index gives an empty size.
        if (!openDocument || !initialized || page < 0 || page >= functions.getPageCount(openDocument))
            return QSizeF();
        std::unique_ptr<PdfPageHandle, PageCloser> pdfPage(functions.loadPage(openDocument, page));
        if (!pdfPage) {
            qWarning() << "[PdfHelper] ERROR: failed to load page:" << page;
            logLastError();
            return QSizeF();
        }
        const QSizeF size(functions.getPageWidth(pdfPage.get()), functions.getPageHeight(pdfPage.get()));
        // NaN, infinite, zero and negative sizes all give an empty QSizeF.
        const bool usable = std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0
                            && size.height() > 0;
        return usable ? size : QSizeF();
    } catch (const std::exception &e) {
        qWarning() << "[PdfHelper] EXCEPTION in pageSize:" << e.what();
    } catch (...) {
        qWarning() << "[PdfHelper] UNKNOWN EXCEPTION in pageSize";
    }
    return QSizeF();
}

QPixmap renderPage(int page, int dpi)
{
    try {
        // Any exception thrown while drawing is logged here and becomes a null pixmap.
        return renderOpenPage(page, dpi);
    } catch (const std::exception &e) {
        qWarning() << "[PdfHelper] EXCEPTION in renderPage:" << e.what();
    } catch (...) {
        qWarning() << "[PdfHelper] UNKNOWN EXCEPTION in renderPage";
    }
    return QPixmap();
}

void close()
{
    try {
        qDebug() << "[PdfHelper] close() called";
        if (openDocument) {
            qDebug() << "[PdfHelper] closing document...";
            PdfDocumentHandle *document = openDocument;
            // Cleared before the library call, so a throwing close still leaves no handle behind,
            // as the catch blocks also ensure.
            openDocument = nullptr;
            functions.closeDocument(document);
            qDebug() << "[PdfHelper] document closed successfully";
        } else {
            qDebug() << "[PdfHelper] no document to close";
        }
        qDebug() << "[PdfHelper] close() completed successfully";
    } catch (const std::exception &e) {
        qWarning() << "[PdfHelper] EXCEPTION in close(): " << e.what();
        openDocument = nullptr;
    } catch (...) {
        qWarning() << "[PdfHelper] UNKNOWN EXCEPTION in close()";
        openDocument = nullptr;
    }
}

bool isPdfFile(const QString &path)
{
    // Judges by name only, and the contents are not read. "a.PDF" gives true, while "a.pdf.txt"
    // and a bare "pdf" give false.
    return path.toLower().endsWith(QLatin1String(".pdf"));
}

}  // namespace PdfHelper
