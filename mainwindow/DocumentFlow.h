#pragma once
#include <QString>

class SearchablePdfFile;

// Steps that the PDF and the batch flow share.
namespace documentflow {

// The searchable PDF proposed for a source PDF: beside it, base name + "_ocr.pdf".
QString proposedSearchablePdfPath(const QString &pdfPath);

enum class SearchablePdfWrite { Written, BuildFailed, WriteFailed };
// Ends the searchable PDF that was written page by page and puts it at path; a failed write
// never leaves a truncated file there.
SearchablePdfWrite writeSearchablePdf(const QString &path, SearchablePdfFile &document);

} // namespace documentflow
