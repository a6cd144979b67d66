#pragma once
#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

struct PdfDocumentHandle;
struct PdfFileReading;

// One open PDF document whose pages are counted, sized and rendered to pictures for
// recognition. Any number may be open at once, on any threads; one object and what it
// renders belong to one thread at a time. Closed when the object goes.
//
// No function throws: failures come back as false, 0, an empty size or a null image, with
// the reason in the Qt message log ("[PdfHelper] ..."; progress on the debug channel,
// errors on the warning channel).
class PdfDocument {
public:
    // Resolutions that renderPage() accepts.
    static constexpr int kMinimumDpi = 1;
    static constexpr int kMaximumDpi = 1200;

    PdfDocument();
    // Opens path, as open() does; isOpen() tells whether it worked.
    explicit PdfDocument(const QString &path, std::function<bool()> stop = {});
    ~PdfDocument();
    PdfDocument(PdfDocument &&other) noexcept;
    PdfDocument &operator=(PdfDocument &&other) noexcept;
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Closes what this object holds open, then opens path (any file name; only a regular
    // file). True when the document is open and has at least one page; on false nothing is
    // open. The document reads the file as it goes, opening it and later whenever a page
    // needs more of it; stop, when given, is asked before each read, and once it answers true
    // the reading fails: an open under way ends at once (a damaged file of gigabytes takes
    // minutes to look through), and so does a page being drawn.
    bool open(const QString &path, std::function<bool()> stop = {});
    bool isOpen() const { return handle_ != nullptr; }
    // Pages of the document, 0 when none is open.
    int pageCount() const;
    // Size in points of the zero-based page as renderPage() draws it (crop box, turned by the
    // page's rotation); empty on any failure.
    QSizeF pageSize(int page) const;
    // The zero-based page at dpi, on white, in QImage::Format_RGB32; the picture is the page
    // size times dpi / 72, cut down to whole pixels. A page that would have more than
    // kMaxImagePixels pixels (documents/ImageInput.h) is rendered at the lower resolution that
    // keeps it within them, and says so in the log. stop, when given, is asked from time to
    // time while the page is drawn, and before each read of the file meanwhile: once it
    // answers true the render is abandoned, and a picture being decoded gets no more of its
    // data (a progressive JPEG's scans, each decoded over the whole picture, come a piece at a
    // time). A null image on any failure or stop, which leaves the document open.
    QImage renderPage(int page, int dpi, const std::function<bool()> &stop = {}) const;
    // Closes the document, if one is open. Never fails.
    void close();

    // Binds the PDF library's entry points (once; later calls return true at once).
    static bool initLibrary();

private:
    PdfDocumentHandle *handle_ = nullptr;
    std::unique_ptr<PdfFileReading> file_;  // what handle_ reads through
};
