#pragma once
#include "documents/PdfPageData.h"
#include "engine/OcrBlock.h"

#include <QImage>
#include <QString>
#include <QVector>

#include <vector>

class MainWindow;
class QWidget;

// Window-side steps that the PDF and the batch flow share.
namespace documentflow {

// The searchable PDF proposed for a source PDF: beside it, base name + "_ocr.pdf".
QString proposedSearchablePdfPath(const QString &pdfPath);

// Auto-save of one page or image, named after its source file (the hint) unless the content
// suggests a better name. Appends the history entry; reports only failures.
void autoSavePage(MainWindow &window, const QImage &image, const QString &text,
                  const std::vector<OcrBlock> &blocks, const QString &hint);

// Shows a flow's result text. The pages were saved one by one, so the display must not
// save the text once more together with an unrelated earlier image; and exports must take
// their table from these blocks, not from an earlier recognition.
void showResult(MainWindow &window, const QString &text, const std::vector<OcrBlock> &blocks);

struct SearchablePdfSave {
    enum Result { Cancelled, BuildFailed, WriteFailed, Saved };
    Result result = Cancelled;
    QString path;   // the chosen file
};
// Asks where to save (caption, proposed path; a folder the user cannot write to is replaced
// by the documents folder), builds the PDF of the records and writes it.
SearchablePdfSave saveSearchablePdf(QWidget *parent, const QString &caption,
                                    const QString &proposedPath,
                                    const QVector<PdfPageData> &records);

} // namespace documentflow
