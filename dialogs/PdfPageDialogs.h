#pragma once
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

class QWidget;

// The questions of the PDF and batch flows: which pages to recognise, and whether to write a
// searchable PDF beside the text.

struct PdfPagesAnswer {
    bool accepted = false;
    QString selection;  // as typed ("all", "1, 3-5"); empty for a one-page PDF
    bool searchable = false;
};
// A PDF of one page gets a yes/no box ("PDF 识别"), a longer one the page dialog.
PdfPagesAnswer askPdfPages(QWidget *parent, int pageCount);

struct BatchPagesAnswer {
    bool accepted = false;
    bool searchable = false;
    QMap<QString, QString> selections;  // PDF path -> page text
};
// One row per (path, page count); pdfCount is the number of PDFs in the batch, rows or not.
BatchPagesAnswer askBatchPdfPages(QWidget *parent, int pdfCount, const QList<QPair<QString, int>> &rows);
