#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class BackgroundWork;
class FlowSteps;
class JobGate;
class RecognitionRunner;
class ResultPresenter;
class StatusLine;
class WindowPrompts;
class WindowSettings;

// Files handed to the window, by the import button, a drop or a pasted path: one PDF goes to
// the PDF flow, one picture to the background recognition, several files to the batch.
class DocumentFlows : public QObject {
    Q_OBJECT
public:
    DocumentFlows(const WindowSettings &settings, BackgroundWork &work, JobGate &job, ResultPresenter &results,
                  StatusLine &status, WindowPrompts &prompts, RecognitionRunner &recognition, QObject *parent = nullptr);

    void processFiles(const QStringList &paths);
    void processPdf(const QString &path);
    // The import button: asks for files and hands them to processFiles.
    void importFiles();
    // Teardown: the flow under way lets go of the engine (its pages on the pool hold a claim
    // of their own until they stop).
    void releaseEngine();

signals:
    // The PDF flow (of several pages) and the batch show their progress.
    void progressStarted(int maximum);
    void progressValue(int value);
    void progressEnded();

private:
    // What the runs of the flows share.
    FlowSteps *steps_;
    RecognitionRunner &recognition_;
    WindowPrompts &prompts_;
};
