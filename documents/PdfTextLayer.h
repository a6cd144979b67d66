#pragma once
#include "documents/PdfPageData.h"
#include "engine/OcrBlock.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QVector>

#include <vector>

class QPainter;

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
    // Draws the text layer of one page; the caller paints the image over it. Rethrows what
    // it catches.
    static void drawPage(QPainter &painter, const std::vector<OcrBlock> &blocks);

    // Pixel size of a block's text: the mean height of the box's left and right edges
    // (rounded down), at least 6. The box must hold eight values.
    static int fontPixelSize(const std::vector<int> &box);
    // Font families for the text layer, in order of preference. The text must come out of
    // the PDF as written, so fonts whose embedding loses the character mapping are not listed.
    static QStringList fontFamilies();
};

