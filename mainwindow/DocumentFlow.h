#pragma once
#include "documents/PdfPageData.h"

#include <QString>
#include <QVector>

// Steps that the PDF and the batch flow share.
namespace documentflow {

// The searchable PDF proposed for a source PDF: beside it, base name + "_ocr.pdf".
QString proposedSearchablePdfPath(const QString &pdfPath);

enum class SearchablePdfWrite { Written, BuildFailed, WriteFailed };
// Builds the searchable PDF of the records and writes it to path; a failed write never
// leaves a truncated file there.
SearchablePdfWrite writeSearchablePdf(const QString &path, const QVector<PdfPageData> &records);

} // namespace documentflow
