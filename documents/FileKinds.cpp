/*
 * Tells pictures and PDF files apart by matching the path's ending, in any letter case, against
 * one suffix list, and builds folder-listing filters and a space-joined file-dialog pattern from
 * that same list. Checks, listings and dialogs therefore agree on which files count.
 */
#include "documents/FileKinds.h"

namespace {

// In the order the folder filters and the file dialogs list them.
const char *const kImageSuffixes[] = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".webp", ".tiff", ".tif"};
const char kPdfSuffix[] = ".pdf";

}  // namespace

bool isImagePath(const QString &path)
{
    for (const char *suffix : kImageSuffixes)
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

bool isPdfPath(const QString &path)
{
    return path.endsWith(QLatin1String(kPdfSuffix), Qt::CaseInsensitive);
}

bool isRecognisedPath(const QString &path)
{
    return isImagePath(path) || isPdfPath(path);
}

QStringList recognisedNameFilters(bool withPdf)
{
    QStringList filters;
    for (const char *suffix : kImageSuffixes)
        filters << QLatin1Char('*') + QLatin1String(suffix);
    if (withPdf)
        filters << QLatin1Char('*') + QLatin1String(kPdfSuffix);
    return filters;
}

// Joins the filters with single spaces: {"*.png", "*.jpg"} gives "*.png *.jpg".
QString dialogPatterns(bool withPdf)
{
    return recognisedNameFilters(withPdf).join(QLatin1Char(' '));
}
