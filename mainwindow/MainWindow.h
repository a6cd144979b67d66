#pragma once
#include "mainwindow/WindowController.h"
#include "mainwindow/WindowPrompts.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QIcon;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QTextEdit;
class QTimer;
class ScreenshotDialog;
class WidgetPicker;

// The windowed application's view: it builds and owns the widgets, the tray icon and the
// capture windows, shows what its WindowController reports, answers the controller's
// questions with dialogs, and forwards the user's acts to it. It starts no work itself.
class MainWindow : public QMainWindow, private WindowPrompts {
    Q_OBJECT
public:
    using EngineStarter = WindowController::EngineStarter;

    // The default starter makes the embedded engine; tests hand in fake engines.
    explicit MainWindow(EngineStarter engineStarter = EngineStarter());
    ~MainWindow() override;

    WindowController *controller() const { return controller_.get(); }

    // Ends the program as the tray's exit entry does, but through the event loop, so the
    // teardown (settings, the service, the engine) and the clipboard hand-over still run.
    // For a stop asked for from outside (SIGTERM, SIGINT, SIGHUP).
    void quitInOrder();
    // Shows the window where the user is, also when it is hidden in the tray or minimised
    // (another launch of the program asks for this).
    void bringToFront() { restoreFromTray(); }

    // --- Layout helpers ---
    static QString strategyDisplayName(const QString &key);
    static QString svgMarkup(const char *body);
    static QIcon svgIcon(const QString &markup);
    void refreshAutoToggles();
    // The save location and the hotkey hint of the status bar, from the options.
    void updateHotkeyHint();
    void scrollHotkeyHint();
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

    // The settings dialog as onSettingsClicked opens it (not yet run).
    std::unique_ptr<class SettingsDialog> makeSettingsDialog();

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

    // The capture windows while one is open.
    ScreenshotDialog *screenshotDialog = nullptr;
    WidgetPicker *widgetPicker = nullptr;
    bool quitting = false;

    QString hotkeyHintText;
    int hintOffset = 0;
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
    // What the controller asks (MainWindowPrompts.cpp).
    void message(Box kind, const QString &title, const QString &text) override;
    QStringList chooseFilesToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter) override;
    QString chooseFolder(const QString &caption, const QString &start) override;
    PageChoice askPdfPages(int pageCount, const QString &previous) override;
    BatchChoice askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows) override;
    void showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder) override;
    void hideForCapture() override;
    void returnFromCapture(bool activate) override;
    void openCaptureOverlay(const QPixmap &screen, bool freehand) override;
    void openWidgetPicker(const QString &mode) override;
    bool captureWindowOpen() const override;
    void showSticker(const QPixmap &image) override;

    void connectController();
    void buildUi();
    void addExtractionSubmenu(const QString &label, const QString &key);
    // Every widget that mirrors an option, from the controller's options.
    void showOptions();
    void applyStyles();
    void setupTray();
    void raiseCaptureOverlay();
    void setResultText(const QString &text);
    void setRecognitionButtonsEnabled(bool enabled);
    void showHttpState();
    bool trayUsable() const;
    void refreshTrayMenu();
    void openHttpPage();
    void restoreFromTray();
    void exitFromTray();
    bool pasteIntoRecognition();
    void endNotice();
    // The status bar's text: a notice, else "识别中…" while a job runs, else the save location.
    void showStatusBarText();
    void showBusy(bool busy);
    void endFailure() { if (failureShown) endNotice(); }
    void dropFailureLook();

    std::unique_ptr<WindowController> controller_;
    QMenu *trayMenu = nullptr;
    QAction *trayHttpStatusAction = nullptr;
    // Where the window stood when a capture hid it; see returnFromCapture.
    QPoint capturePosition;
    bool captureHidVisibleWindow = false;
    QString saveLocationText;
    QTimer *noticeTimer = nullptr;
    QString currentNotice;
    int noticeMs = 8000;
    bool failureShown = false;
    bool working = false;
};
