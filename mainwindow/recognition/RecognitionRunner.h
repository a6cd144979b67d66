#pragma once
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>

class AttachedView;
class BackgroundWork;
class JobGate;
class QTimer;
class ResultPresenter;
class WindowSettings;
struct WindowParts;
struct PageSource;
struct TaskResult;

// One picture recognised in the background: a captured, pasted or dropped picture, or a
// picture file read off the GUI thread. The plain road gives the text (laid out, as a table,
// or from the custom AI service); the extraction road gives a field listing for a document
// type. One recognition at a time, guarded by a watchdog that gives the window back when a
// recognition takes too long (the recognition itself goes on, and its late answer is
// dropped).
class RecognitionRunner : public QObject {
    Q_OBJECT
public:
    explicit RecognitionRunner(const WindowParts &parts, QObject *parent = nullptr);

    // table: a table capture, which takes the table road once, whatever the layout option.
    void processImage(const QPixmap &image, bool table = false);
    void processStructuredImage(const QPixmap &image, const QString &docType);
    // The same for a picture file, which is read off the GUI thread: a FIFO is never waited
    // on, and a picture too large for recognition is refused from its header, not decoded.
    void processImageFile(const QString &path);
    void processStructuredImageFile(const QString &path, const QString &docType);
    // The bytes of a picture handed over by a paste or a drop, decoded off the GUI thread
    // too: a picture of minutes of decoding never stops the window. One that cannot be
    // decoded is said in the status bar.
    void processPictureBytes(const QByteArray &bytes);

private:
    // Tests shorten the watchdog through it.
    friend class ControllerProbe;

    // False (and the user told) when path names no regular file.
    bool fileReadable(const QString &path);
    // shown: the picture kept with the result (a file's picture is kept once it is read).
    void startPlain(const PageSource &source, const QPixmap &shown, bool table);
    void startStructured(const PageSource &source, const QPixmap &shown, const QString &docType);
    // Starts the window's job for a new recognition; false, and the refusal said, when one runs.
    bool admit();
    void armWatchdog(bool structured);
    // What task's work is told while it waits for the engine, posted to the GUI thread.
    std::function<void(bool)> turnNews(quint64 task, bool structured);
    // task waits for the engine (waiting), or its turn has come: said, and the watchdog held
    // until then.
    void onTurnNews(quint64 task, bool structured, bool waiting);
    bool acceptFinished(quint64 task);
    // decoded: the task decoded the picture (a file, or bytes); file: the picture file it
    // read, or empty.
    void onPlainFinished(quint64 task, const TaskResult &result, const QPixmap &shown, bool coords, bool table,
                         bool custom, bool decoded, const QString &file);
    void onStructuredFinished(quint64 task, const TaskResult &result, const QPixmap &shown, const QString &docType,
                              bool fromFile);
    void onTimeout(const QString &status);

    const WindowSettings &settings_;
    BackgroundWork &work_;
    JobGate &job_;
    ResultPresenter &results_;
    const AttachedView &view_;
    QTimer *watchdog_ = nullptr;
    // The recognition waited for (0: none); a result of any other task belongs to one that
    // timed out and is dropped.
    quint64 currentTask_ = 0;
    quint64 lastTask_ = 0;
    // How long a recognition may take before the window is given back.
    int watchdogMs_ = 30000;
};
