#include "mainwindow/DocumentFlow.h"

#include "documents/PdfTextLayer.h"

#include <QFileInfo>
#include <QSaveFile>

namespace documentflow {

QString proposedSearchablePdfPath(const QString &pdfPath)
{
    const QFileInfo info(pdfPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_ocr.pdf");
}

SearchablePdfWrite writeSearchablePdf(const QString &path, const QVector<PdfPageData> &records)
{
    QByteArray pdf;
    if (!PdfTextLayer::buildSearchablePdf(pdf, records))
        return SearchablePdfWrite::BuildFailed;
    // Written aside and renamed at the end, so a failed write never leaves a truncated
    // file where the user expects the result.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        return SearchablePdfWrite::WriteFailed;
    return SearchablePdfWrite::Written;
}

} // namespace documentflow
