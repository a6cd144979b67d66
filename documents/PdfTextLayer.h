#pragma once
#include "documents/PdfPageData.h"

#include <QByteArray>
#include <QVector>

// Writes a searchable PDF: one page per image, the recognised text drawn at its boxes and
// the image painted over it, so the page looks like the scan while its text can be searched
// and selected. A page is as large as its image, one point per pixel, unless it carries the
// size of the PDF page it was rendered from. (SearchablePdfWriter writes the pages; this is
// the form for documents whose pages are at hand as encoded images.)
class PdfTextLayer {
public:
    // Writes the PDF into out. True when every image decoded and every text layer was drawn;
    // out also holds a (partial) PDF when single pages failed.
    static bool buildSearchablePdf(QByteArray &out, const QVector<PdfPageData> &pages);
};
