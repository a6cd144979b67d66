#pragma once
#include "engine/OcrBlock.h"
#include "mainwindow/RecognitionTask.h"
#include "mainwindow/TaskTracker.h"
#include "mainwindow/WindowOptions.h"

#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class EngineHolder;
class GlobalHotkeys;
class OcrHttpServer;
class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFutureWatcherBase;
class QIcon;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QSettings;
class QTextEdit;
class QTimer;
class ScreenshotDialog;
class WidgetPicker;

// The windowed application. It conducts: the widgets are built here, while the options,
// the recognition task, the result texts and the capture overlay live in their own modules.
class MainWindow : public QMainWindow {
    Q_OBJECT
    // The settings dialog applies hotkeys, styles and options as the window's own slots do.
    friend class SettingsDialog;
public:
    // Makes the window's engine; null means the engine could not start. The default starts
    // the embedded engine. Tests hand in fake engines.
    using EngineStarter = std::function<std::shared_ptr<EngineHolder>()>;

    explicit MainWindow(EngineStarter engineStarter = EngineStarter());
    ~MainWindow() override;

    // --- Background recognition ---
    void processImage(const QPixmap &image);
    void processStructuredImage(const QPixmap &image, const QString &docType);
    // The watchdog's time; 30 s unless a test shortens it.
    void setWatchdogInterval(int ms) { watchdogMs = ms; }
    // How long teardown waits for a task that still uses the engine.
    void setTeardownWait(int ms) { teardownWaitMs = ms; }
    // The engine is used by no task of this window (a timed-out one included).
    bool engineIdle() const { return tasks->running() == 0; }
    // Ends the program as the tray's exit entry does, but through the event loop, so the
    // teardown (settings, the service, the engine) and the clipboard hand-over still run.
    // For a stop asked for from outside (SIGTERM, SIGINT, SIGHUP).
    void quitInOrder();

    // --- PDF and batch flows (on the GUI thread, each file and page in turn) ---
    void processPdf(const QString &path);
    void processFiles(const QStringList &paths);

    // --- Result display ---
    void showTextResult(const QString &text);
    void showBlocksResult(const std::vector<OcrBlock> &blocks);

    // --- Capture flows ---
    void startScreenshot(const QString &mode);
    void extractionScreenshot(const QString &docType);
    void openImageForExtraction(const QString &docType);
    void showSticker(const QPixmap &image);
    void onExtractionRequested(const QPixmap &image, const QString &docType);
    // A capture overlay or picker is open or about to open, or a modal dialog runs.
    bool captureInProgress() const;

    // --- Settings ---
    void saveSettings();
    void applyLaunchOnStartup();
    QString extractHotkey(const QString &typeKey) const { return options.extractHotkey(typeKey); }

    // --- Layout helpers ---
    static QString strategyDisplayName(const QString &key);
    static QString svgMarkup(const char *body);
    static QIcon svgIcon(const QString &markup);
    void refreshAutoToggles();
    void updateHotkeyHint();

    // --- Hotkeys ---
    static QString hotkeyDisplayText(const QString &text);
    static void styleHotkeyButton(QPushButton *button);
    void setExtractHotkey(const QString &typeKey, const QString &text);
    void scrollHotkeyHint();
    // Shows the window where the user is, also when it is hidden in the tray or minimised
    // (another launch of the program asks for this).
    void bringToFront() { restoreFromTray(); }
    // Hotkey ids: 1 text screenshot, 2 table screenshot, 20 + i document type i.
    bool isHotkeyRegistered(int id) const;
    // Hotkey rows: "text", "table", then each document type key, with their current texts.
    QList<QPair<QString, QString>> hotkeyRows() const;
    static QString hotkeyRowTitle(const QString &rowKey);
    // Why the combination cannot go to the row, given what every row holds (assigned may
    // differ from the window's own hotkeys while a dialog edits them): another row has it, or
    // another program does. Empty when it can.
    QString hotkeyConflict(const QString &rowKey, const QString &text,
                           const QMap<QString, QString> &assigned) const;
    // Stores a row's hotkey in the options (and the hidden combo box) without registering or
    // saving; callers do both once for all their changes.
    void assignHotkeyOfRow(const QString &rowKey, const QString &text);
    // -1 asks the platform whether there is a notification area; tests force 0 or 1.
    int trayAvailabilityOverride = -1;

    // Status text of the flows (kept in the hidden status label).
    void setStatus(const QString &text);
    // A status text that must be seen: also shown for a while in the status bar.
    void showNotice(const QString &text);
    // A recognition that gave no answer. The editor keeps the text it had, so the notice
    // stays in the status bar until a new recognition starts or a new text is shown; that
    // text must not pass for this request's answer.
    void showFailure(const QString &text);
    // How long a notice stays; 8 s unless a test shortens it.
    void setNoticeInterval(int ms) { noticeMs = ms; }
    QString statusText() const;
    QString noticeText() const;

    bool customApiSupportsImage() const;
    bool isBusy() const { return busy; }

    // --- Dialogs: settings, history, HTTP service ---
    void openSettingsDialog();
    void showHistoryDialog();
    void startHttpServer(quint16 port);
    void stopHttpServer();
    // Starts, restarts or stops the service so that it runs on port exactly when on is set.
    void setHttpServiceRunning(bool on, quint16 port);
    // The port the dialogs show: the running service's, else the stored one.
    quint16 httpPortSetting() const;
    // The service state in httpButton and the status labels.
    void showHttpState();

    // Widgets (built by buildUi).
    QPushButton *screenshotButton = nullptr;
    QPushButton *tableButton = nullptr;
    QPushButton *extractButton = nullptr;
    QPushButton *fileButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *pinButton = nullptr;
    QPushButton *httpButton = nullptr;
    QTextEdit *resultEdit = nullptr;
    QLabel *statusTextLabel = nullptr;
    QLabel *saveLocationLabel = nullptr;
    QLabel *hotkeyHintLabel = nullptr;
    QLabel *httpStatusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QTimer *hintTimer = nullptr;
    QComboBox *hotkeyCombo = nullptr;
    QCheckBox *autoSaveCheck = nullptr;
    QCheckBox *autoCopyCheck = nullptr;
    QCheckBox *coordCheck = nullptr;
    QPushButton *historyButton = nullptr;
    QPushButton *settingsButton = nullptr;
    QPushButton *layoutButton = nullptr;
    QMenu *layoutMenu = nullptr;

    // Shared with the background task, which keeps it alive while it runs, so the handle is
    // released once, by whoever lets go last. Null when the engine failed to start.
    std::shared_ptr<EngineHolder> engine;
    OcrHttpServer *httpServer = nullptr;
    ScreenshotDialog *screenshotDialog = nullptr;
    WidgetPicker *widgetPicker = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    bool quitting = false;

    QString captureMode = QStringLiteral("rect");
    QPixmap lastPixmap;
    std::vector<OcrBlock> lastBlocks;
    bool pendingTable = false;
    bool pendingExtraction = false;
    QString pendingDocType;

    QSettings *settings = nullptr;
    WindowOptions options;

    QString hotkeyHintText;
    int hintOffset = 0;
    bool textHotkeyRegistered = false;
    bool tableHotkeyRegistered = false;
    int baseWidth = 740;
    int baseHeight = 460;
    double uiScale = 1.0;
    int baseFontPx = 13;

public slots:
    void onScreenshotClicked();
    void onTableScreenshotClicked();
    void onIdCardScreenshotClicked();
    void onIdCardClicked();
    void onFileClicked();
    void onClearClicked();
    void onPinClicked();
    void onHotkeyChanged(int index);
    void onAutoSaveChanged(int state);
    void onAutoCopyChanged(int state);
    void onCoordModeChanged(int state);
    void onSetHotkeyClicked();
    void onSettingsClicked();
    void onHistoryClicked();
    void onExportClicked();
    void onStickerClicked();
    void onLayoutMenuTriggered(QAction *action);
    void onResultTextContextMenu(const QPoint &pos);
    void onScreenshotClosed(const QPixmap &image);
    void onWidgetSelected(quintptr window, const QString &title, const QRect &rect);
    void onWidgetPickerCancelled();
    void onNetClicked();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Hotkeys, tray, drop and paste (their own files).
    bool registerOneHotkey(int id, const QString &text, const QString &name);
    void onHotkeyActivated(int id);
    QString hotkeyOfRow(const QString &rowKey) const;
    void storeHotkeyOfRow(const QString &rowKey, const QString &text);
    bool setHotkeyOfRow(QWidget *dialogParent, const QString &rowKey, const QString &title);
    void clearHotkeyOfRow(const QString &rowKey);
    bool trayUsable() const;
    void refreshTrayMenu();
    void openHttpPage();
    void restoreFromTray();
    void exitFromTray();
    bool pasteIntoRecognition();
    GlobalHotkeys *globalHotkeys = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *trayHttpStatusAction = nullptr;

    void initEngine(const EngineStarter &starter);
    void buildUi();
    void addExtractionSubmenu(const QString &label, const QString &key);
    void loadSettings();
    void applyStyles();
    void registerHotkeys();
    void unregisterHotkeys();
    void setupTray();
    void captureLauncher(const QString &mode);
    void raiseCaptureOverlay();
    void endCapture();
    void showTablePreview(const QVector<QStringList> &grid);
    void autoSaveResult(const QPixmap &image, const QString &text);
    void setRecognitionButtonsEnabled(bool enabled);
    void setResultText(const QString &text);
    void armWatchdog(bool structured);
    // Ends the wait for a task; false for a late answer of one the watchdog gave up on.
    bool acceptFinishedTask(QFutureWatcherBase *watcher);
    void onRecognitionFinished(QFutureWatcherBase *watcher, bool coords, bool table, bool custom);
    void onStructuredFinished(QFutureWatcherBase *watcher, const QString &docType);
    void onRecognitionTimeout();
    void onStructuredTimeout();
    // A PDF or batch flow holds the engine and the PDF document across event-loop turns;
    // while it runs every other recognition of the window is refused.
    bool beginDocumentFlow();
    void endDocumentFlow();

    bool busy = false;
    QTimer *watchdogTimer = nullptr;
    // The watcher of the recognition the window waits for; a result from any other watcher
    // belongs to a task that timed out and is dropped.
    QFutureWatcherBase *currentWatcher = nullptr;
    std::shared_ptr<TaskTracker> tasks = std::make_shared<TaskTracker>();
    int watchdogMs = 30000;
    int teardownWaitMs = 5000;
    // Between a capture request and the overlay's answer.
    bool capturePending = false;
    // Where the window stood when a capture hid it; see returnFromCapture.
    QPoint capturePosition;
    bool captureHidVisibleWindow = false;
    void hideForCapture();
    void returnFromCapture(bool activate = true);
    QString saveLocationText;
    QTimer *noticeTimer = nullptr;
    QString currentNotice;
    int noticeMs = 8000;
    bool failureShown = false;
    void endNotice();
    void endFailure() { if (failureShown) endNotice(); }
    void dropFailureLook();
};
