/*
 * Named constructors: each sets kind and only the fields that kind reads, leaving the rest at
 * their defaults, so dpi stays kDefaultPdfDpi except where pdfFile is given another.
 */
#include "pipeline/PageSource.h"

PageSource PageSource::pictureFile(const QString &path)
{
    PageSource s;
    s.kind = PictureFile;
    s.path = path;
    return s;
}

PageSource PageSource::pictureBytes(const QByteArray &bytes)
{
    PageSource s;
    s.kind = PictureBytes;
    s.bytes = bytes;
    return s;
}

PageSource PageSource::decoded(const QImage &picture)
{
    PageSource s;
    s.kind = Picture;
    s.picture = picture;
    return s;
}

PageSource PageSource::pdfFile(const QString &path, const QVector<int> &pages, int dpi)
{
    PageSource s;
    s.kind = PdfFile;
    s.path = path;
    s.pages = pages;
    s.dpi = dpi;
    return s;
}
