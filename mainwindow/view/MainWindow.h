#pragma once
#include "mainwindow/prompts/WindowPrompts.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class CaptureWindows;
class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QTextEdit;
class QTimer;
class SettingsDialog;
class ThumbnailCache;
class WindowController;
class WindowTray;

// The windowed application's view: it builds and owns the widgets, the tray icon and the
// capture windows, shows what the controller's parts report, answers their questions with
// dialogs, and forwards the user's acts to them. It starts no work itself. The controller is
// given to it, and outlives it.
class MainWindow : public QMainWindow, private WindowPrompts {
    Q_OBJECT
public:
    // Builds the widgets, shows the options, attaches itself to the controller and starts it
    // (the engine, then the hotkeys), then the tray.
    explicit MainWindow(WindowController &controller);
    ~MainWindow() override;

    // Ends the program as the tray's exit entry does, but through the event loop, so the
    // teardown (settings, the service, the engine) and the clipboard hand-over still run.
    // For a stop asked for from outside (SIGTERM, SIGINT, SIGHUP).
    void quitInOrder();
    // Shows the window where the user is, also when it is hidden in the tray or minimised
    // (another launch of the program asks for this).
    void bringToFront() { restoreFromTray(); }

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
    void onNetClicked();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Tests look at the widgets and the status texts through it.
    friend class MainWindowProbe;

    // The parts' questions and boxes, each a modal dialog on this window.
    void message(Box kind, const QString &title, const QString &text) override;
    QStringList chooseFilesToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter) override;
    QString chooseFolder(const QString &caption, const QString &start) override;
    PageChoice askPdfPages(int pageCount) override;
    BatchChoice askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows) override;
    void showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder) override;

    static QString strategyDisplayName(const QString &key);
    void refreshAutoToggles();
    // The save location and the hotkey hint of the status bar, from the options.
    void updateHotkeyHint();
    void scrollHotkeyHint();

    // Status text of the flows (kept in the hidden status label).
    void setStatus(const QString &text);
    // A status text that must be seen: also shown for a while in the status bar.
    void showNotice(const QString &text);
    // A recognition that gave no answer. The editor keeps the text it had, so the notice
    // stays in the status bar until a new recognition starts or a new text is shown; that
    // text must not pass for this request's answer.
    void showFailure(const QString &text);

    // The settings dialog as onSettingsClicked opens it (not yet run).
    std::unique_ptr<SettingsDialog> makeSettingsDialog();

    void connectController();
    // MainWindowLayout.cpp: the widgets and their look at the current scale.
    void buildUi();
    void addExtractionSubmenu(const QString &label, const QString &key);
    void applyStyles();
    // Every widget that mirrors an option, from the options.
    void showOptions();
    void setupTray();
    void setResultText(const QString &text);
    void setRecognitionButtonsEnabled(bool enabled);
    void showHttpState();
    bool trayUsable() const;
    void restoreFromTray();
    void endNotice();
    // The status bar's text: a notice, else "等待识别引擎…" while a job waits for the engine,
    // "识别中…" while it runs, else the save location.
    void showStatusBarText();
    void showBusy(bool busy);
    void endFailure()
    {
        if (failureShown_)
            endNotice();
    }
    void dropFailureLook();

    WindowController &controller_;
    std::unique_ptr<CaptureWindows> captureWindows_;
    WindowTray *tray_ = nullptr;
    // The history's thumbnails, kept from one opening of the history to the next.
    ThumbnailCache *historyThumbnails_ = nullptr;
    QString saveLocationText_;
    QTimer *noticeTimer_ = nullptr;
    QString currentNotice_;
    // How long a notice stays.
    int noticeMs_ = 8000;
    bool failureShown_ = false;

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
    QSystemTrayIcon *trayIcon = nullptr;
    bool quitting = false;

    QString hotkeyHintText;
    int hintOffset = 0;
    int baseWidth = 740;
    int baseHeight = 460;
    double uiScale = 1.0;
    int baseFontPx = 13;
};
