#pragma once
#include "engine/OcrBlock.h"

#include <QByteArray>

#include <vector>

// One page of a searchable PDF: the encoded page image (PNG from every caller; any format
// QImage can load) and the blocks recognised on it, boxes in the image's pixels.
struct PdfPageData {
    QByteArray imgBytes;
    std::vector<OcrBlock> blocks;
};
