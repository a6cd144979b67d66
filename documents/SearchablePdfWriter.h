#pragma once
#include "engine/OcrBlock.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>

#include <vector>

class QIODevice;

// Writes a searchable PDF onto a device one page at a time: each page is drawn as it is
// added (the recognised text at its boxes, the image painted over it), so a document of any
// length holds only the page at hand in memory when the device is a file.
//
// A page is as large as its image, one point per pixel, unless it is given the size in
// points of the PDF page it was rendered from; the image and its text are then scaled onto it.
class SearchablePdfWriter {
public:
    // device must be open for writing and outlive the writer.
    explicit SearchablePdfWriter(QIODevice *device);
    ~SearchablePdfWriter();
    SearchablePdfWriter(const SearchablePdfWriter &) = delete;
    SearchablePdfWriter &operator=(const SearchablePdfWriter &) = delete;

    // Adds one page. Transparent areas of the image become white. A null image gives a white
    // page of the given size (800 x 600 points without one) without text, and false; so does
    // a text layer that could not be drawn (the image is still painted).
    bool addPage(const QImage &image, const std::vector<OcrBlock> &blocks, const QSizeF &pageSize = QSizeF());

    // Ends the document. False when no page was added or the document could not be started.
    // Says on standard error how many pages went in and how large the document is.
    bool finish();

    int pageCount() const { return pages_; }

private:
    QPdfWriter writer_;
    QIODevice *device_;
    QPainter painter_;
    int pages_ = 0;
    bool broken_ = false;  // the painter could not start on the device
};
