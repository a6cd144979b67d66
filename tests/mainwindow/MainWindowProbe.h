#pragma once
// What tests look at inside the main window: its widgets, the status texts it shows and the
// state of its hotkey hint and scale. The window declares this class its friend and nothing
// more; the window's own interface stays what the program uses.
#include "dialogs/SettingsDialog.h"
#include "mainwindow/view/CaptureWindows.h"
#include "mainwindow/view/MainWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow &window) : w_(window) {}

    QPushButton *screenshotButton() const { return w_.screenshotButton; }
    QPushButton *tableButton() const { return w_.tableButton; }
    QPushButton *extractButton() const { return w_.extractButton; }
    QPushButton *fileButton() const { return w_.fileButton; }
    QPushButton *clearButton() const { return w_.clearButton; }
    QPushButton *pinButton() const { return w_.pinButton; }
    QPushButton *httpButton() const { return w_.httpButton; }
    QPushButton *historyButton() const { return w_.historyButton; }
    QPushButton *settingsButton() const { return w_.settingsButton; }
    QPushButton *layoutButton() const { return w_.layoutButton; }
    QMenu *layoutMenu() const { return w_.layoutMenu; }
    QTextEdit *resultEdit() const { return w_.resultEdit; }
    QLabel *statusTextLabel() const { return w_.statusTextLabel; }
    QLabel *saveLocationLabel() const { return w_.saveLocationLabel; }
    QLabel *hotkeyHintLabel() const { return w_.hotkeyHintLabel; }
    QLabel *httpStatusLabel() const { return w_.httpStatusLabel; }
    QProgressBar *progressBar() const { return w_.progressBar; }
    QTimer *hintTimer() const { return w_.hintTimer; }
    QComboBox *hotkeyCombo() const { return w_.hotkeyCombo; }
    QCheckBox *autoSaveCheck() const { return w_.autoSaveCheck; }
    QCheckBox *autoCopyCheck() const { return w_.autoCopyCheck; }
    QCheckBox *coordCheck() const { return w_.coordCheck; }
    QSystemTrayIcon *trayIcon() const { return w_.trayIcon; }
    // The tray menu's entry whose text starts with text; null when there is none.
    QAction *trayAction(const QString &text) const
    {
        if (!w_.trayIcon || !w_.trayIcon->contextMenu())
            return nullptr;
        for (QAction *action : w_.trayIcon->contextMenu()->actions())
            if (action->text().startsWith(text))
                return action;
        return nullptr;
    }
    // The overlay and the picker while one is open.
    CaptureWindows *captureWindows() const { return w_.captureWindows_.get(); }

    // The flows' last status text (the hidden status label), and the notice in sight.
    QString statusText() const { return w_.statusTextLabel ? w_.statusTextLabel->text() : QString(); }
    QString noticeText() const { return w_.currentNotice_; }
    // What the visible status bar says (a notice, the work in progress, the save location).
    QString statusBarText() const { return w_.saveLocationLabel ? w_.saveLocationLabel->text() : QString(); }
    bool quitting() const { return w_.quitting; }
    double uiScale() const { return w_.uiScale; }
    int baseFontPx() const { return w_.baseFontPx; }
    // The hint's whole text and the step it scrolls to next; tests set them to try a step.
    QString &hotkeyHintText() const { return w_.hotkeyHintText; }
    int &hintOffset() const { return w_.hintOffset; }

    static QString strategyDisplayName(const QString &key) { return MainWindow::strategyDisplayName(key); }
    void refreshAutoToggles() const { w_.refreshAutoToggles(); }
    void updateHotkeyHint() const { w_.updateHotkeyHint(); }
    void scrollHotkeyHint() const { w_.scrollHotkeyHint(); }
    // A notice of this window goes after ms instead of its usual time.
    void setNoticeInterval(int ms) const { w_.noticeMs_ = ms; }
    std::unique_ptr<SettingsDialog> makeSettingsDialog() const { return w_.makeSettingsDialog(); }

private:
    MainWindow &w_;
};
