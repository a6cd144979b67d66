#pragma once
#include <QString>

class SearchablePdfOutput;

// Saving the searchable PDF that a PDF flow or a batch wrote page by page.
namespace searchablepdf {

// The searchable PDF proposed for a source PDF: beside it, base name + "_ocr.pdf".
QString proposedPath(const QString &pdfPath);

enum class Outcome { Written, BuildFailed, WriteFailed };
// Ends the searchable PDF that was written page by page and puts it at path; a failed write
// never leaves a truncated file there.
Outcome finishAndSave(const QString &path, SearchablePdfOutput &document);

}  // namespace searchablepdf
