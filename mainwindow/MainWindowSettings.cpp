/*
 * Reads the stored window options into `options` and shows them in the window's controls, writes
 * `options` back, and keeps the session-start entry in line with the launch option. loadSettings
 * sets each checkbox inside a QSignalBlocker so restoring a value does not reach the slots that
 * react to a user's click. It then refreshes the toggles and the hotkey hint once, after both
 * checkboxes hold their stored state. saveSettings is the single write path that the slots call
 * after every change.
 */
#include "mainwindow/MainWindow.h"

#include "layout/Layout.h"
#include "mainwindow/SettingsStore.h"
#include "platform/Autostart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>

void MainWindow::loadSettings()
{
    LoadReport report;
    // The report says whether loading fell back to a reset; only that case removes the autostart
    // entry below.
    options = loadWindowOptions(*settings, &report);
    // The reset switches "start with the session" off; the entry itself must go with it, or
    // the program keeps starting while the option says it does not.
    if (report.resetApplied)
        Autostart::disable();

    // Matching is exact and case-sensitive, so a stored hotkey that differs only in case from a
    // listed one is appended as a new item and selected; an empty stored hotkey leaves the combo
    // as it was.
    const int index = hotkeyCombo->findText(options.hotkey, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        hotkeyCombo->setCurrentIndex(index);
    } else if (!options.hotkey.isEmpty()) {
        hotkeyCombo->addItem(options.hotkey);
        hotkeyCombo->setCurrentIndex(hotkeyCombo->count() - 1);
    }

    {
        const QSignalBlocker saveBlock(autoSaveCheck);
        autoSaveCheck->setChecked(options.auto_save);
    }
    {
        const QSignalBlocker copyBlock(autoCopyCheck);
        autoCopyCheck->setChecked(options.auto_copy);
    }
    // Run once, after both auto checkboxes hold their stored state, since the toggles' look
    // depends on both.
    refreshAutoToggles();
    updateHotkeyHint();
    {
        const QSignalBlocker coordBlock(coordCheck);
        coordCheck->setChecked(options.coord_mode);
    }

    const QString strategy = QString::fromStdString(options.layout_strategy);
    layoutButton->setText(strategyDisplayName(strategy));
    // Same tooltip rule as onLayoutMenuTriggered: a strategy key with no row in layoutStrategies()
    // leaves the tooltip as it was.
    if (!options.layout_mode || options.layout_strategy == "none") {
        layoutButton->setToolTip(QStringLiteral("TBPU 排版算法"));
    } else {
        for (const LayoutStrategyInfo &row : layoutStrategies()) {
            if (options.layout_strategy == row.key) {
                layoutButton->setToolTip(QStringLiteral("当前策略: %1").arg(QString::fromUtf8(row.name)));
                break;
            }
        }
    }

    pinButton->setChecked(options.always_on_top);
    // The flag is only ever added here; a stored false relies on the window not having the hint
    // already.
    if (options.always_on_top)
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Changed in memory only; it reaches storage with the next saveSettings call.
    options.first_run_done = true;
}

void MainWindow::saveSettings()
{
    // With no settings object the options stay in memory and nothing is written.
    if (!settings)
        return;
    saveWindowOptions(*settings, options);
}

void MainWindow::applyLaunchOnStartup()
{
    // enable registers the running executable's path; a false result from either branch shows the
    // entry path in the notice.
    bool ok = options.launch_on_startup ? Autostart::enable(QCoreApplication::applicationFilePath())
                                        : Autostart::disable();
    if (!ok)
        showNotice(QStringLiteral("开机自启动设置失败: ") + Autostart::entryPath());
}
