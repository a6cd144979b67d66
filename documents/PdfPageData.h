#pragma once
#include "engine/OcrBlock.h"

#include <QByteArray>
#include <QSizeF>

#include <vector>

// One page of a searchable PDF: the encoded page image (PNG from every caller; any format
// QImage can load) and the blocks recognised on it, boxes in the image's pixels.
struct PdfPageData {
    QByteArray imgBytes;
    std::vector<OcrBlock> blocks;
    // The page's size in points when the image is a rendered PDF page: the page keeps the
    // size of the page it came from, and the image and its text are scaled onto it. Empty
    // for a picture, whose page is as large as the image, one pixel per point.
    QSizeF pageSize;
};
