#pragma once
#include "documents/PdfPageData.h"
#include "engine/OcrBlock.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class QIODevice;

// The one writer of searchable PDFs: the recognised text drawn at its boxes and the image
// painted over it, so the page looks like the scan while its text can be searched and
// selected. An object writes onto a device one page at a time: each page is drawn as it is
// added, so a document of any length holds only the page at hand in memory when the device is
// a file. buildSearchablePdf is the form for documents whose pages are at hand as encoded
// images.
//
// A page is as large as its image, one point per pixel, unless it is given the size in
// points of the PDF page it was rendered from; the image and its text are then scaled onto it.
//
// Two lines on standard error tell that a searchable PDF was made, on every route that makes
// one: "[PdfTextLayer] buildSearchablePdf: pages=N" when the document starts (or, when the
// caller cannot say N then, when it ends) and "... done: ok=0|1, output.size=BYTES" when it
// ends. ok=1 only when every page was drawn and every byte reached the device.
class PdfTextLayer {
public:
    static constexpr int kPagesUnknown = -1;

    // Writes the whole PDF into out. True when every image decoded and every text layer was
    // drawn; out also holds a (partial) PDF when single pages failed.
    static bool buildSearchablePdf(QByteArray &out, const QVector<PdfPageData> &pages);

    // device must be open for writing and outlive the writer. pages: how many pages the
    // document is to have, when the caller knows it as the document starts.
    explicit PdfTextLayer(QIODevice *device, int pages = kPagesUnknown);
    // A document that was not finished is reported as not made (ok=0).
    ~PdfTextLayer();
    PdfTextLayer(const PdfTextLayer &) = delete;
    PdfTextLayer &operator=(const PdfTextLayer &) = delete;

    // Adds one page. Transparent areas of the image become white. A null image gives a white
    // page of the given size (800 x 600 points without one) without text, and false; so does
    // a text layer that could not be drawn (the image is still painted).
    bool addPage(const QImage &image, const std::vector<OcrBlock> &blocks, const QSizeF &pageSize = QSizeF());

    // Ends the document. True when pages were added, each of them was drawn and the whole
    // document reached the device.
    bool finish();

    int pageCount() const { return pages_; }

    // Pixel size of a block's text: the mean height of the box's left and right edges
    // (rounded down), at least 6. The box must hold eight values.
    static int fontPixelSize(const std::vector<int> &box);
    // Font families for the text layer, in order of preference. The text must come out of
    // the PDF as written, so fonts whose embedding loses the character mapping are not listed.
    static QStringList fontFamilies();

private:
    // Draws the text layer of one page; the image is painted over it afterwards. Rethrows
    // what it catches.
    static void drawPage(QPainter &painter, const std::vector<OcrBlock> &blocks);
    void reportDone(bool ok);

    // Between the PDF writer and the device: remembers a write the device did not take, which
    // QPdfWriter itself ignores.
    class WriteTap;
    std::unique_ptr<WriteTap> tap_;
    QPdfWriter writer_;
    QIODevice *device_;
    QPainter painter_;
    int pages_ = 0;
    bool broken_ = false;  // the painter could not start on the device
    bool pageFailed_ = false;
    bool announced_ = false;  // the start line is out
    bool done_ = false;       // the done line is out
};
