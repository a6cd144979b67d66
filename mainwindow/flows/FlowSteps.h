#pragma once
#include "engine/OcrBlock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class BackgroundWork;
class EngineClaim;
class JobGate;
class ResultPresenter;
class SearchablePdfOutput;
class StatusLine;
class WindowPrompts;
class WindowSettings;
struct DocumentWork;
struct PageDone;
struct PdfOpening;
struct WindowOptions;

using PdfOpenings = std::vector<std::shared_ptr<PdfOpening>>;

// The steps the PDF flow and the batch share: when a flow may start, holding the engine while
// its pages are read, handing its work to the pool and the pages back to the GUI thread,
// saving its searchable PDF, progress, and showing its combined text. Their questions and
// results are the GUI thread's; their pages are read and recognised on the pool.
class FlowSteps : public QObject {
    Q_OBJECT
public:
    FlowSteps(const WindowSettings &settings, BackgroundWork &work, JobGate &job, ResultPresenter &results,
              StatusLine &status, WindowPrompts &prompts, QObject *parent = nullptr);

    const WindowOptions &options() const;
    WindowPrompts &prompts() { return prompts_; }
    StatusLine &status() { return status_; }
    void warn(const QString &text);

    // False, and the user told, without an engine.
    bool engineReady();
    // Whether a flow may ask its questions: not while a job runs or the engine is in use (a
    // request that comes while the questions are open still gets the engine first, and the
    // flow is refused once they are answered). False, and the user told, when not.
    bool mayAsk();
    // Once the questions are answered: the engine's claim and the window's busy state, for
    // as long as pages are read. False, and the user told, when the engine is taken.
    bool begin();
    // The pages are read: the engine is free again (the flow's questions about saving follow).
    void releaseEngine();

    // Opens each PDF off the GUI thread (a damaged file of gigabytes takes minutes to look
    // through, and the window goes on answering meanwhile); then, back on the GUI thread,
    // hands the openings over in the same order, each with its page count or why it did not
    // open. The documents stay open for the flow's work to read the pages chosen from them.
    // The window is busy while they are opened, so no other job starts in between; a window
    // that goes meanwhile stops the opening and hears no more of it.
    void openPdfs(const QStringList &pdfs, const std::function<void(const PdfOpenings &openings)> &then);
    // The flow is over.
    void end();

    // What the work on the pool reports; each runs on the GUI thread, ended last.
    struct Handlers {
        std::function<void(bool opened)> opened;
        std::function<void(int page)> started;
        std::function<void(const PageDone &done)> done;
        std::function<void()> ended;
    };
    void startWork(const DocumentWork &work, const Handlers &handlers);

    // Asks where, then ends and writes the searchable PDF off the GUI thread; then is given
    // the outcome line of the batch (empty for a single PDF, which reports in boxes).
    void saveSearchablePdf(const QString &caption, const QString &pdfPath,
                           const std::shared_ptr<SearchablePdfOutput> &document, int pages, bool inBatch,
                           const std::function<void(const QString &line)> &then);

    // A page's auto-save (its PNG encoded on the worker).
    void autoSave(const QByteArray &png, const QString &text, const std::vector<OcrBlock> &blocks,
                  const QString &hint);
    // The flow's combined text. The pages were saved one by one, so it is not saved again.
    void showResult(const QString &text, const std::vector<OcrBlock> &blocks);

    void startProgress(int maximum) { emit progressStarted(maximum); }
    void progress(int value) { emit progressValue(value); }
    void endProgress() { emit progressEnded(); }

signals:
    void progressStarted(int maximum);
    void progressValue(int value);
    void progressEnded();

private:
    const WindowSettings &settings_;
    BackgroundWork &work_;
    JobGate &job_;
    ResultPresenter &results_;
    StatusLine &status_;
    WindowPrompts &prompts_;
    // The claim of the flow under way, shared with its work on the pool.
    std::shared_ptr<EngineClaim> claim_;
};
