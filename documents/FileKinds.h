#pragma once
#include <QString>
#include <QStringList>

// Which files the program reads as pictures and which as PDF documents, by their suffix in
// any letter case. Every front end (the command line's folder walk, the window's drops,
// pastes and file dialogs, the service's uploads) decides by these, so a suffix added here is
// taken everywhere.

// .png .jpg .jpeg .bmp .webp .gif .tiff .tif
bool isImagePath(const QString &path);
// .pdf
bool isPdfPath(const QString &path);
// A picture or a PDF.
bool isRecognisedPath(const QString &path);

// Name filters for folder listings: "*.png", "*.jpg", ..., then "*.pdf" when withPdf.
QStringList recognisedNameFilters(bool withPdf);
// The same as one file-dialog pattern list: "*.png *.jpg ... [*.pdf]".
QString dialogPatterns(bool withPdf);
