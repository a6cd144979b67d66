/*
 * Steps the PDF and batch flows share: a proposed path for the searchable PDF, and the
 * finish-then-save of one, reported as one of three outcomes.
 */
#include "mainwindow/DocumentFlow.h"

#include "documents/SearchablePdfFile.h"

#include <QFileInfo>

namespace documentflow {

QString proposedSearchablePdfPath(const QString &pdfPath)
{
    const QFileInfo info(pdfPath);
    // completeBaseName drops only the last suffix, so "/scans/a.b.pdf" becomes
    // "/scans/a.b_ocr.pdf".
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_ocr.pdf");
}

SearchablePdfWrite writeSearchablePdf(const QString &path, SearchablePdfFile &document)
{
    // If finishing fails, no save is tried.
    if (!document.finish())
        return SearchablePdfWrite::BuildFailed;
    QString error;
    if (!document.saveAs(path, &error)) {
        qWarning("[mainwindow] cannot save the searchable PDF %s: %s", qPrintable(path), qPrintable(error));
        return SearchablePdfWrite::WriteFailed;
    }
    return SearchablePdfWrite::Written;
}

} // namespace documentflow
