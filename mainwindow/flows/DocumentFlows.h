#pragma once
#include "engine/OcrBlock.h"
#include "mainwindow/controller/WindowParts.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class DocumentRun;
class RecognitionRunner;
class SearchablePdfOutput;
struct PageDone;
struct PdfOpening;
struct WorkReport;

using PdfOpenings = std::vector<std::shared_ptr<PdfOpening>>;

// The window's document flows. Files handed to the window, by the import button, a drop or a
// pasted path: one PDF goes to the PDF flow, one picture to the background recognition,
// several files to the batch. The two flows (one object per run, in the .cpp) share the steps
// below: when a flow may start, the window's job while its PDFs are opened and its pages
// read, handing its work to the pool and the pages back to the GUI thread, saving its
// searchable PDF, progress, and showing its combined text. Their questions and results are
// the GUI thread's; their pages are read and recognised on the pool (DocumentWork).
class DocumentFlows : public QObject {
    Q_OBJECT
public:
    DocumentFlows(const WindowParts &parts, RecognitionRunner &recognition, QObject *parent = nullptr);

    void processFiles(const QStringList &paths);
    void processPdf(const QString &path);
    // The import button: asks for files and hands them to processFiles.
    void importFiles();

    // The steps the flows share.

    void warn(const QString &text);
    // False, and the user told, without an engine.
    bool engineReady();
    // Whether a flow may ask its questions: not while a job of the window runs. False, and
    // the user told, when not.
    bool mayAsk();
    // Once the questions are answered: the window's job while the pages are read (the flow
    // ends it through the gate). Its pages wait for the engine while others use it. False,
    // and the user told, when another job of the window has begun meanwhile.
    bool begin();

    // Opens each PDF off the GUI thread (a damaged file of gigabytes takes minutes to look
    // through, and the window goes on answering meanwhile); then, back on the GUI thread,
    // hands the openings over in the same order, each with its page count or why it did not
    // open. The documents stay open for the flow's work to read the pages chosen from them.
    // The window is busy while they are opened, so no other job starts in between; a window
    // that goes meanwhile stops the opening and hears no more of it.
    void openPdfs(const QStringList &pdfs, const std::function<void(const PdfOpenings &openings)> &then);

    // The next step of run, on the pool; what it reads is reported on the GUI thread.
    void startStep(const std::shared_ptr<DocumentRun> &run, const WorkReport &report);

    // Asks where (proposing base name + "_ocr.pdf" beside the source), then ends and writes
    // the searchable PDF off the GUI thread, never leaving a truncated file there; then is
    // given the outcome line of the batch (empty for a single PDF, which reports in boxes).
    void saveSearchablePdf(const QString &caption, const QString &pdfPath,
                           const std::shared_ptr<SearchablePdfOutput> &document, int pages, bool inBatch,
                           const std::function<void(const QString &line)> &then);

    // The flow's combined text. The pages were saved one by one, so it is not saved again.
    void showResult(const QString &text, const std::vector<OcrBlock> &blocks);

    void startProgress(int maximum) { emit progressStarted(maximum); }
    void progress(int value) { emit progressValue(value); }
    void endProgress() { emit progressEnded(); }

signals:
    // The PDF flow (of several pages) and the batch show their progress.
    void progressStarted(int maximum);
    void progressValue(int value);
    void progressEnded();

private:
    WindowParts parts_;
    RecognitionRunner &recognition_;
};

// Which pages of a PDF the user asked for, as the PDF flow and the batch read the page text.

// Zero-based page indexes named by the user's text ("all", "1, 3-5", full-width commas),
// in the order written; pages outside 1..pageCount are dropped, repeats are kept.
QVector<int> parsePageSelection(const QString &text, int pageCount);
// Runs of equal neighbours collapsed into one entry, order kept.
QVector<int> collapseRepeatedPages(const QVector<int> &pages);
// Ascending, each page once.
QVector<int> sortedUniquePages(const QVector<int> &pages);

// The one text a batch shows at its end, built as its files are read: a heading for each
// file, a marker for each PDF page, and every error as a line of its own where it happened
// (a batch reports in its text, never in boxes).
class BatchTranscript {
public:
    // The file read next: its heading and its error lines name it.
    void beginFile(const QString &name, bool pdf);
    // Whether the file could be read at all; a PDF's heading comes once it opened.
    void opened(bool ok);
    // A picture or a PDF page as it came back: its text under its heading or marker, or why
    // it gave none.
    void page(const PageDone &done);
    // A line of the batch's own, such as what became of a searchable PDF.
    void append(const QString &line) { text_ += line; }

    const QString &text() const { return text_; }

private:
    QString name_;
    bool pdf_ = false;
    QString text_;
};
