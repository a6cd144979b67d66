#pragma once
#include "engine/OcrBlock.h"
#include "mainwindow/controller/WindowParts.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DocumentRun;
class RecognitionRunner;
class SearchablePdfOutput;
struct PdfOpening;
struct WorkReport;

using PdfOpenings = std::vector<std::shared_ptr<PdfOpening>>;

// Files handed to the window, by the import button, a drop or a pasted path: one PDF goes to
// the PDF flow, one picture to the background recognition, several files to the batch. It
// also holds the steps the PDF flow and the batch share: when a flow may start, the window's
// job while its PDFs are opened and its pages read, handing its work to the pool and the
// pages back to the GUI thread, saving its searchable PDF, progress, and showing its combined
// text. Their questions and results are the GUI thread's; their pages are read and recognised
// on the pool.
class DocumentFlows : public QObject {
    Q_OBJECT
public:
    DocumentFlows(const WindowParts &parts, RecognitionRunner &recognition, QObject *parent = nullptr);

    void processFiles(const QStringList &paths);
    void processPdf(const QString &path);
    // The import button: asks for files and hands them to processFiles.
    void importFiles();

    // The steps of the flows.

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
