#pragma once
#include <QString>
#include <vector>

#include "engine/OcrBlock.h"

// Which kind of document a recognised text came from, and the file base name proposed for
// saving it. Both judge exactly the text and blocks they are given; callers pass the
// blocks of the result being judged, never whatever was recognised last.
namespace features {

// One of "id_card", "business_license", "invoice", "driver_license", "vehicle_license",
// "express", "bank_card", "plate", "table" or "text".
QString detectDocumentType(const QString &text, const std::vector<OcrBlock> &blocks);

// A file base name (no folder, no extension) from the document's own content: the holder's
// name for an identity card, the amount for an invoice, ...; the fallback (or "OCR" when
// blank) for plain text.
QString suggestBaseName(const QString &text, const std::vector<OcrBlock> &blocks, const QString &fallback);

}  // namespace features
