/*
 * Proposes where the searchable PDF goes, then closes and saves it, turning each failure into an
 * Outcome.
 */
#include "mainwindow/flows/SearchablePdfSave.h"

#include "pipeline/SearchablePdfOutput.h"

#include <QFileInfo>

namespace searchablepdf {

QString proposedPath(const QString &pdfPath)
{
    const QFileInfo info(pdfPath);
    // completeBaseName drops only the last suffix: "/docs/scan.v2.pdf" gives
    // "/docs/scan.v2_ocr.pdf".
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_ocr.pdf");
}

Outcome finishAndSave(const QString &path, SearchablePdfOutput &document)
{
    // The document has to be finished before saveAs; if building fails, nothing is written to
    // path.
    if (!document.finish())
        return Outcome::BuildFailed;
    QString error;
    if (!document.saveAs(path, &error)) {
        qWarning("[mainwindow] cannot save the searchable PDF %s: %s", qPrintable(path), qPrintable(error));
        return Outcome::WriteFailed;
    }
    return Outcome::Written;
}

}  // namespace searchablepdf
