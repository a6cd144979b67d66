#pragma once
#include "pipeline/PdfDpi.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

// What one run of the recognition pipeline reads. A screen region is captured by its front end
// on the GUI thread (the only thread that may grab the screen) and handed in as a Picture.
//
// Files are opened without blocking and only when they are regular files (a FIFO or a
// device named as a picture is refused, never waited on); a picture's pixels are checked
// against kMaxImagePixels from its header before it is decoded; a PDF's pages are rendered at
// dpi, lowered where a page would pass the pixel limit.

struct PageSource {
    enum Kind { PictureFile, PictureBytes, Picture, PdfFile };
    Kind kind = Picture;
    QString path;        // PictureFile, PdfFile
    QByteArray bytes;    // PictureBytes: the encoded picture
    QImage picture;      // Picture
    QVector<int> pages;  // PdfFile: zero-based pages in the order to read them; empty: all
    int dpi = kDefaultPdfDpi;

    static PageSource pictureFile(const QString &path);
    static PageSource pictureBytes(const QByteArray &bytes);
    static PageSource decoded(const QImage &picture);
    static PageSource pdfFile(const QString &path, const QVector<int> &pages = {}, int dpi = kDefaultPdfDpi);

    bool isPdf() const { return kind == PdfFile; }
};
