#pragma once
#include "engine/OcrBlock.h"
#include "mainwindow/RecognitionTask.h"
#include "mainwindow/WindowPrompts.h"
#include "settings/WindowOptions.h"

#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class EngineClaim;
class EngineHolder;
class GuiRelay;
class HotkeyRegistry;
class OcrHttpServer;
class QImage;
class QSettings;
class QTimer;
struct DocumentWork;
struct PageDone;
struct PageSource;
class SearchablePdfFile;

// What the windowed application does, without a widget: it owns the options and their store,
// the engine (shared with the HTTP service and with each background task), the background
// recognition and its watchdog, the HTTP service, the global hotkeys, and the flows that turn
// an image, a PDF, a batch of files or a screen capture into a result. It reports through
// signals (status texts, results, busy state, progress) and asks through WindowPrompts; the
// main window shows what it reports and forwards the user's acts to it.
//
// Everything it does runs on the GUI thread, except recognition: a background task, or the
// PDF and batch flows' work, on the pool. The GUI thread only takes their progress and results.
class WindowController : public QObject {
    Q_OBJECT
public:
    // Makes the engine; null means it could not start. The default starts the embedded one.
    using EngineStarter = std::function<std::shared_ptr<EngineHolder>()>;

    // Opens the settings store and loads the options.
    explicit WindowController(QObject *parent = nullptr);
    // Releases the hotkeys, stops the service, lets a running task finish (within the
    // teardown wait), lets go of the engine and saves the options.
    ~WindowController() override;

    // Null prompts answer every question with "cancelled".
    void setPrompts(WindowPrompts *prompts);

    // Start-up, after the view has shown the loaded options: the engine, then the hotkeys.
    void startEngine(const EngineStarter &starter = EngineStarter());
    void registerHotkeys();
    void unregisterHotkeys();

    // --- Options ---
    const WindowOptions &options() const { return options_; }
    // For changes that take effect on the next use (tests set up a scene this way); the
    // acts below also save and report them.
    WindowOptions &options() { return options_; }
    QSettings *settings() const { return settings_; }
    void saveSettings();
    void applyLaunchOnStartup();
    QString extractHotkey(const QString &typeKey) const { return options_.extractHotkey(typeKey); }

    // The user's option acts: each stores, applies and saves.
    void setAlwaysOnTop(bool on);
    // The text hotkey as given (the hidden hotkey choice).
    void setTextHotkey(const QString &text);
    // Switching auto-save on asks for its folder; cancelling leaves it off.
    void setAutoSave(bool on);
    void setAutoCopy(bool on);
    void setCoordMode(bool on);
    // A layout strategy key, or "none" for layout off.
    void setLayoutStrategy(const QString &key);
    // One hotkey row ("text", "table", a document type): stored, registered, saved.
    void setHotkeyOfRow(const QString &rowKey, const QString &text);

    // The settings dialog's values, and applying its edited copy.
    SettingsValues settingsValues() const;
    void applySettings(const SettingsValues &values);

    // --- Hotkeys ---
    // Ids: 1 text screenshot, 2 table screenshot, 20 + i document type i.
    bool isHotkeyRegistered(int id) const;
    bool textHotkeyRegistered() const;
    bool tableHotkeyRegistered() const;
    // Why a row's hotkey ("text", "table", a document type) did not take at the last
    // registration; empty when it took or the row has none.
    QString hotkeyProblem(const QString &rowKey) const;
    // Why the combination cannot go to the row, given what every row holds: another row has
    // it, or another program does. Empty when it can.
    QString hotkeyConflict(const QString &rowKey, const QString &text,
                           const QMap<QString, QString> &assigned) const;

    // --- Engine and background recognition ---
    const std::shared_ptr<EngineHolder> &engine() const { return engine_; }
    bool isBusy() const { return busy; }
    // Nothing holds the engine: no task of the window (a timed-out one included), no flow,
    // no request of the service.
    bool engineIdle() const;
    void setWatchdogInterval(int ms) { watchdogMs = ms; }
    void setTeardownWait(int ms) { teardownWaitMs = ms; }
    bool customApiSupportsImage() const;

    void processImage(const QPixmap &image);
    void processStructuredImage(const QPixmap &image, const QString &docType);
    // The same for a picture file, which is read off the GUI thread: a FIFO is never waited
    // on, and a picture too large for recognition is refused from its header, not decoded.
    void processImageFile(const QString &path);
    void processStructuredImageFile(const QString &path, const QString &docType);
    void processPdf(const QString &path);
    void processFiles(const QStringList &paths);
    // The import button: asks for files and hands them to processFiles.
    void importFiles();
    // Exports the text shown (and the blocks behind it) to a file the user picks.
    void exportResult(const QString &text);

    // --- Results ---
    // Shows the tidied text; false (and the editor left as it is) when nothing is left of it.
    bool showTextResult(const QString &text);
    void showBlocksResult(const std::vector<OcrBlock> &blocks);
    const QPixmap &lastPixmap() const { return lastPixmap_; }
    void setLastPixmap(const QPixmap &image) { lastPixmap_ = image; }
    const std::vector<OcrBlock> &lastBlocks() const { return lastBlocks_; }
    // The blocks behind the text shown, which exports read (tests set up a scene this way).
    void setLastBlocks(std::vector<OcrBlock> blocks) { lastBlocks_ = std::move(blocks); }
    // The last status text reported.
    QString statusText() const { return status_; }

    // --- Capture ---
    QString captureMode() const { return captureMode_; }
    bool pendingTable() const { return pendingTable_; }
    void setPendingTable(bool on) { pendingTable_ = on; }
    bool pendingExtraction() const { return pendingExtraction_; }
    QString pendingDocType() const { return pendingDocType_; }
    // A capture is on its way, or an overlay, picker or modal dialog is open.
    bool captureInProgress() const;
    void startScreenshot(const QString &mode);
    void startTableScreenshot();
    void extractionScreenshot(const QString &docType);
    void openImageForExtraction(const QString &docType);
    // The sticker of the last image.
    void pinLastImage();
    // The answers of the capture windows.
    void captureClosed(const QPixmap &image);
    void extractionRequested(const QPixmap &image, const QString &docType);
    void widgetSelected(const QRect &rect);
    void widgetPickerCancelled();

    // --- HTTP service ---
    OcrHttpServer *httpServer() const { return httpServer_; }
    void startHttpServer(quint16 port);
    void stopHttpServer();
    // Starts, restarts or stops the service so that it runs on port exactly when on is set.
    void setHttpServiceRunning(bool on, quint16 port);
    // The port the dialogs show: the running service's, else the stored one.
    quint16 httpPortSetting() const;
    // The HTTP service dialog's answer: the port is stored, the service follows.
    void configureHttpService(bool on, quint16 port);

signals:
    void statusChanged(const QString &text);
    // A status that must be seen for a while; a failure stays until the next result.
    void noticeRaised(const QString &text);
    void failureRaised(const QString &text);
    // A recognition (or a PDF or batch flow) started or ended; a new one means an old
    // failure no longer stands.
    void busyChanged(bool busy);
    // The text the result editor is to show.
    void resultShown(const QString &text);
    void progressStarted(int maximum);
    void progressValue(int value);
    void progressEnded();
    // Options changed (the view refreshes what mirrors them).
    void optionsChanged();
    // The hotkeys were registered anew; hotkeyProblem tells which did not take.
    void hotkeysRegistered();
    void httpServiceChanged();

private slots:
    // One call a worker handed over through the relay.
    void runRelayedCall();

private:
    void setStatus(const QString &text);
    void showNotice(const QString &text);
    void showFailure(const QString &text);
    // A recognition that found no text.
    void showNothingFound(const QString &text);
    void warn(const QString &text);

    // Background recognition.
    void setBusy(bool on);
    void armWatchdog(bool structured);
    // False (and the user told) when path names no regular file.
    bool fileReadable(const QString &path);
    // shown: the picture kept with the result (a file's picture is kept once it is read).
    void startPlainRecognition(const PageSource &source, const QPixmap &shown);
    void startStructuredRecognition(const PageSource &source, const QPixmap &shown, const QString &docType);
    bool acceptFinishedTask(quint64 task);
    // file: the picture file the task read, or empty.
    void onRecognitionFinished(quint64 task, const TaskResult &result, bool coords, bool table, bool custom,
                               const QString &file);
    void onStructuredFinished(quint64 task, const TaskResult &result, const QString &docType, bool fromFile);
    void onRecognitionTimeout();
    void onStructuredTimeout();
    // Auto-save of a result (when on) and its history entry; reports failures, and returns
    // the status text that says where the files went (empty when none were written). The
    // picture is a QImage, or its PNG bytes when a worker has encoded it already.
    template <class Picture>
    QString autoSave(const Picture &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                     const QString &hint);
    // Auto-save keeps the picture of each result.
    bool autoSavesPicture() const { return options_.auto_save && options_.save_original_image; }
    // The auto-save of a result shown with the last image.
    void autoSaveShown(const QString &text);

    // PDF and batch flows. Their questions and results are the GUI thread's; their pages are
    // read and recognised on the pool (startDocumentWork), and what each page gave comes
    // back to the GUI thread in order.
    struct PdfRun;
    struct BatchRun;
    struct WorkHandlers {
        std::function<void(bool opened)> opened;
        std::function<void(int page)> started;
        std::function<void(const PageDone &done)> done;
        std::function<void()> ended;
    };
    bool flowMayAsk();
    bool beginDocumentFlow();
    void endDocumentFlow();
    void showFlowResult(const QString &text, const std::vector<OcrBlock> &blocks);
    void finishPdf(const std::shared_ptr<PdfRun> &run);
    void nextBatchWork(const std::shared_ptr<BatchRun> &run);
    // Asks where, then builds and writes the searchable PDF off the GUI thread; then is
    // given the outcome line of the batch (empty for a single PDF, which reports in boxes).
    void saveSearchablePdf(const QString &caption, const QString &pdfPath,
                           const std::shared_ptr<SearchablePdfFile> &document, int pages, bool inBatch,
                           const std::function<void(const QString &line)> &then);
    // The window's one way to run work off the GUI thread: work runs on the pool, holding the
    // claim on the engine (and the engine) until it is done; then runs on the GUI thread,
    // unless the controller has gone.
    void runOffGui(std::function<void()> work, std::function<void()> then, std::shared_ptr<EngineClaim> claim);
    // The engine's claim for a new recognition, or null when the engine is in use.
    std::shared_ptr<EngineClaim> claimEngine();
    // The work on the pool; the handlers run on the GUI thread, ended last.
    void startDocumentWork(const DocumentWork &work, const WorkHandlers &handlers);

    // Capture.
    void captureLauncher(const QString &mode);
    void endCapture();

    void onHotkeyActivated(int id);

    NullPrompts nullPrompts;
    WindowPrompts *prompts = &nullPrompts;

    QSettings *settings_ = nullptr;
    WindowOptions options_;
    QString status_;

    // Shared with the background task and the HTTP service, each keeping it alive while it
    // uses it. Null when the engine failed to start.
    std::shared_ptr<EngineHolder> engine_;
    OcrHttpServer *httpServer_ = nullptr;
    HotkeyRegistry *hotkeys = nullptr;
    // The hotkey failures the user has been told of ("row combination reason").
    QSet<QString> announcedHotkeyProblems;

    bool busy = false;
    QTimer *watchdogTimer = nullptr;
    // The recognition waited for (0: none); a result of any other task belongs to one that
    // timed out and is dropped.
    quint64 currentTask = 0;
    quint64 lastTask = 0;
    // The claim of the PDF or batch flow under way, shared with its work on the pool.
    std::shared_ptr<EngineClaim> flowClaim_;
    // The way back from the flows' work on the pool; closed when the controller goes.
    std::shared_ptr<GuiRelay> relay_;
    // Set when the controller goes: the flows' work stops between pages (and a page being
    // drawn stops).
    std::shared_ptr<std::atomic<bool>> flowStop_ = std::make_shared<std::atomic<bool>>(false);
    int watchdogMs = 30000;
    int teardownWaitMs = 5000;

    QString captureMode_ = QStringLiteral("rect");
    // Between a capture request and the overlay's answer.
    bool capturePending = false;
    bool pendingTable_ = false;
    bool pendingExtraction_ = false;
    QString pendingDocType_;
    QPixmap lastPixmap_;
    std::vector<OcrBlock> lastBlocks_;
};
