#pragma once
#include <QPixmap>
#include <QSizeF>
#include <QString>

// PDF pages as pictures for recognition. One document is open at a time for the whole
// process; every function runs on the main thread only. No function throws: failures
// come back as false or a null pixmap, with the reason in the Qt message log
// ("[PdfHelper] ..."; progress on the debug channel, errors on the warning channel).
namespace PdfHelper {

// Resolutions and page sizes that renderPage() accepts. Beyond them the pixel
// arithmetic would overflow or the bitmap would not fit in memory.
constexpr int kMinimumDpi = 1;
constexpr int kMaximumDpi = 1200;
constexpr qint64 kMaximumPixels = 150000000;

// Binds the PDF library's entry points (once; later calls return true at once).
bool initLibrary();
// Closes any open document, then opens path (UTF-8 safe). True when the document is open
// and has at least one page; on false no document is open.
bool load(const QString &path);
// Pages of the open document, 0 when none is open.
int pageCount();
// Zero-based page of the open document at dpi, on white; a null pixmap on any failure,
// which leaves the document open.
QPixmap renderPage(int page, int dpi);
// Size in points of the zero-based page as renderPage() draws it (crop box, turned by the
// page's rotation); empty on any failure. The rendered picture is this size times dpi / 72,
// cut down to whole pixels.
QSizeF pageSize(int page);
// Closes the open document, if any. Never fails.
void close();
// The path, lower-cased, ends with ".pdf".
bool isPdfFile(const QString &path);

}  // namespace PdfHelper
