#include "platform/PdfBackend.h"

#include "platform/FileNames.h"
#include "platform/InputFile.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QVariant>

#include <poppler-qt5.h>

#include <cstring>
#include <memory>
#include <mutex>

struct PdfDocumentHandle {
    // What a custom document reads through; goes after the document that reads it.
    std::unique_ptr<QIODevice> source;
    std::unique_ptr<Poppler::Document> document;
};

struct PdfPageHandle {
    PdfDocumentHandle *owner = nullptr;
    std::unique_ptr<Poppler::Page> page;
};

struct PdfBitmapHandle {
    QImage image;  // Format_RGB32 or Format_ARGB32: blue, green, red, alpha in memory
    bool hasAlpha = false;
};

namespace {

thread_local unsigned long lastError = PdfBackend::ErrorSuccess;

void popplerMessage(const QString &message, const QVariant &)
{
    qDebug().noquote() << "[poppler]" << message;
}

// Poppler builds its process-wide state (font configuration and the like, tens of
// milliseconds) when the first document opens and tears it down when the last one
// closes. Holding one tiny document from initialisation on makes that happen once per
// process, as the library's initialisation promises, instead of once per file.
std::unique_ptr<Poppler::Document> &residentDocument()
{
    static std::unique_ptr<Poppler::Document> document;
    return document;
}

// Guards the resident document and the message hook, which callers on several threads may
// set up or tear down at once.
std::mutex libraryMutex;

void initLibrary()
{
    std::lock_guard<std::mutex> lock(libraryMutex);
    Poppler::setDebugErrorFunction(popplerMessage, QVariant());
    if (!residentDocument()) {
        static const char emptyPdf[] = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                       "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                                       "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
                                       "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n110\n%%EOF\n";
        residentDocument().reset(Poppler::Document::loadFromData(QByteArray(emptyPdf)));
    }
}

void destroyLibrary()
{
    std::lock_guard<std::mutex> lock(libraryMutex);
    residentDocument().reset();
}

// A loaded document as the handle the caller holds, with what it reads through (if anything
// beyond its own file); or the reason it cannot be used.
PdfDocumentHandle *adoptDocument(std::unique_ptr<Poppler::Document> document, std::unique_ptr<QIODevice> source)
{
    if (!document) {
        lastError = PdfBackend::ErrorFormat;
        return nullptr;
    }
    if (document->isLocked()) {
        lastError = PdfBackend::ErrorPassword;
        document.reset();  // before the source it reads
        return nullptr;
    }
    auto *handle = new PdfDocumentHandle;
    handle->source = std::move(source);
    handle->document = std::move(document);
    lastError = PdfBackend::ErrorSuccess;
    return handle;
}

PdfDocumentHandle *loadDocument(const char *nativePath, const char *password)
{
    QFile probe;
    if (!nativePath || !openRegularFile(probe, decodeFileName(QByteArray(nativePath)))) {
        lastError = PdfBackend::ErrorFile;
        return nullptr;
    }
    // Poppler takes a file name as a QString, which cannot spell a name that is not UTF-8:
    // such a file is handed over as the descriptor just opened.
    QString path = QFile::decodeName(nativePath);
    if (QFile::encodeName(path) != QByteArray(nativePath))
        path = QStringLiteral("/proc/self/fd/%1").arg(probe.handle());
    const QByteArray secret = password ? QByteArray(password) : QByteArray();
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path, secret, secret));
    probe.close();
    return adoptDocument(std::move(document), nullptr);
}

// The caller's file access as the device Poppler reads a document from.
class AccessDevice : public QIODevice {
public:
    explicit AccessDevice(PdfBackend::FileAccess *access) : access_(access) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(access_->m_FileLen); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 n = qMin(maxSize, size() - at);
        if (n <= 0)
            return 0;
        if (!access_->m_GetBlock(access_->m_Param, static_cast<unsigned long>(at),
                                 reinterpret_cast<unsigned char *>(data), static_cast<unsigned long>(n)))
            return -1;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    PdfBackend::FileAccess *access_;
};

PdfDocumentHandle *loadCustomDocument(PdfBackend::FileAccess *access, const char *password)
{
    if (!access || !access->m_GetBlock) {
        lastError = PdfBackend::ErrorFile;
        return nullptr;
    }
    auto source = std::make_unique<AccessDevice>(access);
    // Unbuffered: the document reads what it asks for (a kilobyte at a time) rather than 16 KB
    // ahead, so that the reader's stops reach it between short reads; a picture's decoder among
    // them.
    source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QByteArray secret = password ? QByteArray(password) : QByteArray();
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(source.get(), secret, secret));
    return adoptDocument(std::move(document), std::move(source));
}

void closeDocument(PdfDocumentHandle *document)
{
    delete document;
}

int getPageCount(PdfDocumentHandle *document)
{
    return document ? document->document->numPages() : 0;
}

PdfPageHandle *loadPage(PdfDocumentHandle *document, int index)
{
    if (!document || index < 0 || index >= document->document->numPages()) {
        lastError = PdfBackend::ErrorPage;
        return nullptr;
    }
    std::unique_ptr<Poppler::Page> page(document->document->page(index));
    if (!page) {
        lastError = PdfBackend::ErrorPage;
        return nullptr;
    }
    auto *handle = new PdfPageHandle;
    handle->owner = document;
    handle->page = std::move(page);
    return handle;
}

void closePage(PdfPageHandle *page)
{
    delete page;
}

// Poppler reports the crop box already turned by the page's /Rotate.
double pageWidth(PdfPageHandle *page)
{
    return page ? page->page->pageSizeF().width() : 0.0;
}
double pageHeight(PdfPageHandle *page)
{
    return page ? page->page->pageSizeF().height() : 0.0;
}

PdfBitmapHandle *bitmapCreate(int width, int height, int alpha)
{
    if (width <= 0 || height <= 0) {
        lastError = PdfBackend::ErrorUnknown;
        return nullptr;
    }
    auto *bitmap = new PdfBitmapHandle;
    bitmap->hasAlpha = alpha != 0;
    bitmap->image = QImage(width, height, bitmap->hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (bitmap->image.isNull()) {  // allocation failed
        delete bitmap;
        lastError = PdfBackend::ErrorUnknown;
        return nullptr;
    }
    return bitmap;
}

void bitmapDestroy(PdfBitmapHandle *bitmap)
{
    delete bitmap;
}

void *bitmapGetBuffer(PdfBitmapHandle *bitmap)
{
    return bitmap ? bitmap->image.bits() : nullptr;
}

int bitmapGetStride(PdfBitmapHandle *bitmap)
{
    return bitmap ? bitmap->image.bytesPerLine() : 0;
}

void bitmapFillRect(PdfBitmapHandle *bitmap, int left, int top, int width, int height, unsigned long argb)
{
    if (!bitmap)
        return;
    const QRect area = QRect(left, top, width, height).intersected(bitmap->image.rect());
    if (area.isEmpty())
        return;
    // Without alpha the fourth byte carries nothing; keep it opaque so the image stays a
    // valid RGB32 picture for the compositing in render().
    const quint32 value = static_cast<quint32>(argb) | (bitmap->hasAlpha ? 0u : 0xFF000000u);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(bitmap->image.scanLine(y)) + area.left();
        std::fill(row, row + area.width(), value);
    }
}

struct PauseState {
    PdfBackend::Pause *pause = nullptr;
    bool paused = false;
};

// Asked by Poppler from time to time while it draws; true abandons the render.
bool pauseRequested(const QVariant &closure)
{
    auto *state = static_cast<PauseState *>(closure.value<void *>());
    if (state->pause->NeedToPauseNow && state->pause->NeedToPauseNow(state->pause) != 0)
        state->paused = true;
    return state->paused;
}

int renderWithPause(PdfBitmapHandle *bitmap, PdfPageHandle *page, int startX, int startY, int sizeX, int sizeY,
                    int rotate, int flags, PdfBackend::Pause *pause)
{
    if (!bitmap || !page || sizeX <= 0 || sizeY <= 0)
        return PdfBackend::RenderFailed;
    const auto rotation = static_cast<Poppler::Page::Rotation>(rotate & 3);
    QSizeF points = page->page->pageSizeF();
    if (rotate & 1)
        points.transpose();
    if (points.width() <= 0 || points.height() <= 0)
        return PdfBackend::RenderFailed;

    Poppler::Document *document = page->owner->document.get();
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    // Transparent paper, composited below: the page lands on whatever the bitmap holds.
    document->setRenderHint(Poppler::Document::IgnorePaperColor, true);
    document->setRenderHint(Poppler::Document::HideAnnotations, !(flags & PdfBackend::RenderAnnotations));

    // Resolutions chosen so that the page fills exactly sizeX x sizeY pixels.
    const double xres = sizeX * 72.0 / points.width();
    const double yres = sizeY * 72.0 / points.height();
    PauseState state;
    state.pause = pause;
    const QImage rendered =
        page->page->renderToImage(xres, yres, -1, -1, -1, -1, rotation, nullptr, nullptr,
                                  pause ? pauseRequested : nullptr, QVariant::fromValue(static_cast<void *>(&state)));
    // What Poppler drew up to the pause is not the page: the bitmap stays as it was.
    if (state.paused)
        return PdfBackend::RenderToBeContinued;
    if (rendered.isNull()) {
        lastError = PdfBackend::ErrorUnknown;
        return PdfBackend::RenderFailed;
    }
    QPainter painter(&bitmap->image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(QRect(startX, startY, sizeX, sizeY));
    painter.drawImage(QPoint(startX, startY), rendered);
    return PdfBackend::RenderDone;
}

void renderPageBitmap(PdfBitmapHandle *bitmap, PdfPageHandle *page, int startX, int startY, int sizeX, int sizeY,
                      int rotate, int flags)
{
    renderWithPause(bitmap, page, startX, startY, sizeX, sizeY, rotate, flags, nullptr);
}

// Nothing of an abandoned render is kept between the calls.
void renderPageClose(PdfPageHandle *) {}

unsigned long getLastError()
{
    return lastError;
}

struct Entry {
    const char *name;
    void *address;
};

template <typename F>
void *address(F function)
{
    return reinterpret_cast<void *>(function);
}

const Entry entries[] = {
    {"FPDF_InitLibrary", address<PdfBackend::InitLibraryFn>(initLibrary)},
    {"FPDF_DestroyLibrary", address<PdfBackend::DestroyLibraryFn>(destroyLibrary)},
    {"FPDF_LoadDocument", address<PdfBackend::LoadDocumentFn>(loadDocument)},
    {"FPDF_LoadCustomDocument", address<PdfBackend::LoadCustomDocumentFn>(loadCustomDocument)},
    {"FPDF_CloseDocument", address<PdfBackend::CloseDocumentFn>(closeDocument)},
    {"FPDF_GetPageCount", address<PdfBackend::GetPageCountFn>(getPageCount)},
    {"FPDF_LoadPage", address<PdfBackend::LoadPageFn>(loadPage)},
    {"FPDF_ClosePage", address<PdfBackend::ClosePageFn>(closePage)},
    {"FPDF_GetPageWidth", address<PdfBackend::GetPageSizeFn>(pageWidth)},
    {"FPDF_GetPageHeight", address<PdfBackend::GetPageSizeFn>(pageHeight)},
    {"FPDFBitmap_Create", address<PdfBackend::BitmapCreateFn>(bitmapCreate)},
    {"FPDFBitmap_Destroy", address<PdfBackend::BitmapDestroyFn>(bitmapDestroy)},
    {"FPDFBitmap_GetBuffer", address<PdfBackend::BitmapGetBufferFn>(bitmapGetBuffer)},
    {"FPDFBitmap_GetStride", address<PdfBackend::BitmapGetStrideFn>(bitmapGetStride)},
    {"FPDFBitmap_FillRect", address<PdfBackend::BitmapFillRectFn>(bitmapFillRect)},
    {"FPDF_RenderPageBitmap", address<PdfBackend::RenderPageBitmapFn>(renderPageBitmap)},
    {"FPDF_RenderPageBitmap_Start", address<PdfBackend::RenderPageBitmapStartFn>(renderWithPause)},
    {"FPDF_RenderPage_Close", address<PdfBackend::RenderPageCloseFn>(renderPageClose)},
    {"FPDF_GetLastError", address<PdfBackend::GetLastErrorFn>(getLastError)},
};

}  // namespace

namespace PdfBackend {

void *symbol(const char *name)
{
    if (!name)
        return nullptr;
    for (const Entry &entry : entries)
        if (std::strcmp(entry.name, name) == 0)
            return entry.address;
    return nullptr;
}

}  // namespace PdfBackend
