/*
 * Builds the main window around a WindowController it owns, mirrors what the controller signals
 * into the widgets, and hands button, check-box and menu acts back to the controller. The
 * constructor's order matters: prompts are linked, widgets built and signals connected before the
 * engine and hotkeys start, so their first reports find a ready window. The status bar shows one
 * text chosen by priority: a notice, then "识别中…" while a job runs, then the save location. Notices
 * expire through a single-shot timer, while a failure stays until a new job or a new result. The
 * hotkey hint is rebuilt from the options and the controller's hotkey problems, then scrolled one
 * step per scrollHotkeyHint call.
 */
#include "mainwindow/MainWindow.h"

#include "dialogs/HistoryDialog.h"
#include "dialogs/HotkeyTypeDialog.h"
#include "dialogs/HttpServiceDialog.h"
#include "dialogs/ResultTextMenu.h"
#include "dialogs/SettingsDialog.h"
#include "features/AutoSave.h"
#include "features/DocumentTypes.h"
#include "features/HistoryPaths.h"
#include "http/OcrHttpServer.h"
#include "layout/Layout.h"
#include "mainwindow/HintMarquee.h"
#include "mainwindow/StyleSheets.h"
#include "settings/HotkeyText.h"
#include "widgets/UndoableEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QTimer>

static void initIconResources()
{
    // The icons live in this static library; its resources must be registered by hand.
    Q_INIT_RESOURCE(icons);
}

namespace {

// An explicit pixel size wins; otherwise points are converted at 96 dpi, so 9 pt gives 12 px and
// 10 pt gives qRound(13.33) = 13 px.
int measureBaseFontPx()
{
    const QFont font = QApplication::font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return qRound(font.pointSizeF() * 96.0 / 72.0);
}

// Renders the one SVG at seven sizes from 16 to 256 px, so each place that shows the icon can pick
// a pixmap drawn for its size instead of scaling a single bitmap.
QIcon karvoIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/icons/karvo.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        // A new QPixmap's contents are undefined, so it is cleared first; otherwise garbage would
        // show through the SVG's transparent areas.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // The painter must release the pixmap before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// showOptions reads widgets, so it must follow buildUi. connectController must come before
// startEngine, so the engine's first status or failure reaches the labels.
MainWindow::MainWindow(EngineStarter engineStarter)
    : QMainWindow(nullptr), controller_(std::make_unique<WindowController>())
{
    initIconResources();
    controller_->setPrompts(this);
    baseFontPx = measureBaseFontPx();
    buildUi();
    connectController();
    showOptions();
    controller_->startEngine(engineStarter);
    controller_->registerHotkeys();
    setupTray();

    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                            | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    // A saved "always on top" keeps the window on top from the start, as the pin shows.
    if (controller_->options().always_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    // The window is not shown yet, so setting flags here needs no show() afterwards, unlike in
    // onPinClicked.
    setWindowFlags(flags);
    setWindowTitle(QStringLiteral("Karvo"));
    setWindowIcon(karvoIcon());
    setMinimumWidth(baseWidth);
    resize(baseWidth, baseHeight);
    applyStyles();
}

MainWindow::~MainWindow()
{
    // The controller's teardown (hotkeys, the service, the engine, a last save) reports to
    // nobody: the widgets are about to go.
    controller_->disconnect(this);
    controller_->setPrompts(nullptr);
    // Resetting here runs the controller's teardown while the prompts are already detached and its
    // signals cut.
    controller_.reset();
}

void MainWindow::connectController()
{
    WindowController *c = controller_.get();
    connect(c, &WindowController::statusChanged, this, &MainWindow::setStatus);
    connect(c, &WindowController::noticeRaised, this, &MainWindow::showNotice);
    connect(c, &WindowController::failureRaised, this, &MainWindow::showFailure);
    connect(c, &WindowController::busyChanged, this, &MainWindow::showBusy);
    connect(c, &WindowController::resultShown, this, &MainWindow::setResultText);
    // The range is set before the value, so setValue(0) always falls inside the new range.
    connect(c, &WindowController::progressStarted, this, [this](int maximum) {
        progressBar->setRange(0, maximum);
        progressBar->setValue(0);
        progressBar->show();
    });
    connect(c, &WindowController::progressValue, progressBar, &QProgressBar::setValue);
    connect(c, &WindowController::progressEnded, progressBar, &QProgressBar::hide);
    // A changed option can touch any mirrored widget and the scale-dependent styles, so both are
    // refreshed.
    connect(c, &WindowController::optionsChanged, this, [this] {
        showOptions();
        applyStyles();
    });
    connect(c, &WindowController::httpServiceChanged, this, &MainWindow::showHttpState);
    connect(c, &WindowController::hotkeysRegistered, this, &MainWindow::updateHotkeyHint);
}

void MainWindow::showOptions()
{
    const WindowOptions &o = controller_->options();
    {
        // The combo mirrors the text hotkey; its own handler must not run for this.
        const QSignalBlocker block(hotkeyCombo);
        // The match is exact and case-sensitive. A hotkey missing from the list, such as
        // "Ctrl+Alt+Q", is appended and selected. An empty hotkey leaves the selection as it was.
        int index = hotkeyCombo->findText(o.hotkey, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0 && !o.hotkey.isEmpty()) {
            hotkeyCombo->addItem(o.hotkey);
            index = hotkeyCombo->count() - 1;
        }
        if (index >= 0)
            hotkeyCombo->setCurrentIndex(index);
    }
    // Each check box is blocked on its own, so setChecked does not call onAutoSaveChanged and its
    // siblings, which would write the same value back to the controller.
    for (const auto &check : {qMakePair(autoSaveCheck, o.auto_save), qMakePair(autoCopyCheck, o.auto_copy),
                              qMakePair(coordCheck, o.coord_mode)}) {
        const QSignalBlocker block(check.first);
        check.first->setChecked(check.second);
    }
    refreshAutoToggles();
    updateHotkeyHint();

    const QString strategy = QString::fromStdString(o.layout_strategy);
    layoutButton->setText(strategyDisplayName(strategy));
    // With layout mode off, or the strategy "none", the tooltip names the algorithm rather than a
    // strategy.
    if (!o.layout_mode || o.layout_strategy == "none") {
        layoutButton->setToolTip(QStringLiteral("TBPU 排版算法"));
    } else {
        // A key that names no strategy leaves the tooltip as it was.
        for (const LayoutStrategyInfo &row : layoutStrategies()) {
            if (o.layout_strategy == row.key) {
                layoutButton->setToolTip(QStringLiteral("当前策略: %1").arg(QString::fromUtf8(row.name)));
                break;
            }
        }
    }
    pinButton->setChecked(o.always_on_top);
}

// ---------------------------------------------------------------------------------------
// Status texts

void MainWindow::setStatus(const QString &text)
{
    // Does nothing while the label does not exist yet.
    if (statusTextLabel)
        statusTextLabel->setText(text);
}

// Restarting the timer gives each new notice the full noticeMs (8000 ms by default), even when an
// older notice was still showing.
void MainWindow::showNotice(const QString &text)
{
    setStatus(text);
    currentNotice = text;
    dropFailureLook();
    showStatusBarText();
    if (!noticeTimer) {
        // After a while the save location comes back.
        noticeTimer = new QTimer(this);
        noticeTimer->setSingleShot(true);
        connect(noticeTimer, &QTimer::timeout, this, &MainWindow::endNotice);
    }
    noticeTimer->start(noticeMs);
}

// showNotice clears failureShown through dropFailureLook, so the flag is set afterwards. Stopping
// the timer keeps the failure in the status bar.
void MainWindow::showFailure(const QString &text)
{
    showNotice(text);
    noticeTimer->stop();
    failureShown = true;
    if (saveLocationLabel)
        saveLocationLabel->setStyleSheet(styles::failureLabelSheet(uiScale));
}

void MainWindow::dropFailureLook()
{
    // The style sheet is only reset when the failure look is actually on, not on every notice.
    if (failureShown && saveLocationLabel)
        saveLocationLabel->setStyleSheet(styles::statusLabelSheet(uiScale));
    failureShown = false;
}

void MainWindow::endNotice()
{
    // endNotice can also run before the timer fires (for example when a job starts), so the timer
    // is stopped to keep it from ending a later notice.
    if (noticeTimer)
        noticeTimer->stop();
    currentNotice.clear();
    dropFailureLook();
    showStatusBarText();
}

void MainWindow::showStatusBarText()
{
    if (!saveLocationLabel)
        return;
    // A notice first (it is what just happened), then the work in progress, then where the
    // results go.
    const QString text = !currentNotice.isEmpty() ? currentNotice
                         : working                ? QStringLiteral("识别中…")
                                                  : saveLocationText;
    saveLocationLabel->setText(text);
    saveLocationLabel->setToolTip(text);
}

void MainWindow::showBusy(bool busy)
{
    setRecognitionButtonsEnabled(!busy);
    // working must be set before endNotice/showStatusBarText run, or a starting job would show the
    // save location instead of "识别中…".
    working = busy;
    // A new job: what the last one reported (a failure included) no longer stands.
    if (busy)
        endNotice();
    else
        showStatusBarText();
}

QString MainWindow::statusText() const
{
    return statusTextLabel ? statusTextLabel->text() : QString();
}

QString MainWindow::noticeText() const
{
    return currentNotice;
}

void MainWindow::setResultText(const QString &text)
{
    // Recognised text is never markup: a result that starts with a tag must show the tag.
    // One undo step, so Ctrl+Z brings back what the editor held: the user's own edits are
    // worth more than any recognition's answer.
    replaceWholeText(resultEdit, text);
    // A new result ends a held failure, because the editor no longer shows the stale text the
    // failure warned about. A plain notice keeps running on its timer.
    endFailure();
}

void MainWindow::setRecognitionButtonsEnabled(bool enabled)
{
    screenshotButton->setEnabled(enabled);
    // The table and extraction buttons may not exist; the screenshot and file buttons are used
    // without a check.
    if (tableButton)
        tableButton->setEnabled(enabled);
    if (extractButton)
        extractButton->setEnabled(enabled);
    fileButton->setEnabled(enabled);
}

void MainWindow::showHttpState()
{
    const OcrHttpServer *server = controller_->httpServer();
    const bool running = server != nullptr;
    // Running is judged only by whether the controller holds a server. Its port appears in the
    // text, e.g. "HTTP 服务已开启:1616".
    const QString text = running ? QStringLiteral("HTTP 服务已开启:%1").arg(server->port())
                                 : QStringLiteral("HTTP 服务未开启");
    if (httpButton)
        httpButton->setChecked(running);
    if (statusTextLabel) {
        // This overwrites whatever flow status the hidden label held with the service state.
        statusTextLabel->setText(text);
        statusTextLabel->setStyleSheet(running ? QStringLiteral("color: #2e7d32; font-size: 12px;")
                                               : QStringLiteral("color: #666; font-size: 12px;"));
    }
    if (httpStatusLabel) {
        httpStatusLabel->setText(text);
        httpStatusLabel->setStyleSheet(running ? QStringLiteral("color: #2e7d32; font-size: 11px;")
                                               : QStringLiteral("color: #555; font-size: 11px;"));
    }
}

void MainWindow::updateHotkeyHint()
{
    const WindowOptions &o = controller_->options();
    // With no auto-save path the fallback text is empty, so the status bar goes blank when there
    // is no notice and no job.
    saveLocationText = o.auto_save_path.isEmpty()
                           ? QString()
                           : QStringLiteral("保存位置: ") + QDir::toNativeSeparators(o.auto_save_path);
    showStatusBarText();

    QStringList parts, problems;
    // A hotkey that did not take is marked, so the hint never advertises a key that does nothing.
    auto addPart = [&](const QString &rowKey, const QString &name, const QString &hotkey) {
        // Rows without a hotkey are left out of both the hint and the tooltip.
        if (isNoHotkey(hotkey))
            return;
        const QString problem = controller_->hotkeyProblem(rowKey);
        // A key that failed to register reads e.g. "文字 Ctrl+Q(未生效)", and its reason goes only into
        // the tooltip.
        parts << name + QLatin1Char(' ') + hotkey.trimmed() + (problem.isEmpty() ? QString() : QStringLiteral("(未生效)"));
        if (!problem.isEmpty())
            problems << hotkey.trimmed() + QLatin1Char(' ') + problem;
    };
    addPart(QStringLiteral("text"), QStringLiteral("文字"), o.hotkey);
    addPart(QStringLiteral("table"), QStringLiteral("表格"), o.table_hotkey);
    for (const features::ExtractType &type : features::extractTypes())
        addPart(type.key, type.label, o.extractHotkey(type.key));
    // Parts are joined by three spaces, e.g. "快捷键  文字 F4   表格 F5".
    hotkeyHintText = parts.isEmpty() ? QStringLiteral("快捷键未设置")
                                     : QStringLiteral("快捷键  ") + parts.join(QStringLiteral("   "));
    // A rebuilt hint starts scrolling from its beginning again.
    hintOffset = 0;
    if (hotkeyHintLabel) {
        hotkeyHintLabel->setToolTip(problems.isEmpty() ? hotkeyHintText
                                                       : hotkeyHintText + QLatin1Char('\n') + problems.join(QLatin1Char('\n')));
        hotkeyHintLabel->setVisible(true);
    }
    // One step runs at once, so the new text shows without waiting for the timer's first tick.
    if (hintTimer && !hintTimer->isActive())
        hintTimer->start();
    scrollHotkeyHint();
}

void MainWindow::scrollHotkeyHint()
{
    if (!hotkeyHintLabel)
        return;
    QString t = hotkeyHintText.trimmed();
    if (t.isEmpty())
        t = QStringLiteral("快捷键未设置");
    // The room is the label's content width minus the indent on both sides. hintMarqueeStep
    // decides from it whether the text fits or must scroll.
    const int room = hotkeyHintLabel->contentsRect().width() - 2 * hotkeyHintLabel->indent();
    const HintMarqueeStep step = hintMarqueeStep(t, hintOffset, hotkeyHintLabel->fontMetrics(), room);
    // A scrolling window is held at the left edge: centred, it would sway with every glyph
    // that comes in or goes out.
    hotkeyHintLabel->setAlignment(step.scrolling ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    hotkeyHintLabel->setText(step.text);
    // The offset is kept for the next call, so each call moves the window on by one step.
    hintOffset = step.nextOffset;
}

// ---------------------------------------------------------------------------------------
// Slots: each hands the user's act on to the controller, or opens the dialog for it.

void MainWindow::onScreenshotClicked() { controller_->startScreenshot(controller_->captureMode()); }
void MainWindow::onTableScreenshotClicked() { controller_->startTableScreenshot(); }
void MainWindow::onIdCardScreenshotClicked() { controller_->extractionScreenshot(QStringLiteral("id_card")); }
void MainWindow::onIdCardClicked() { controller_->openImageForExtraction(QStringLiteral("id_card")); }
void MainWindow::onFileClicked() { controller_->importFiles(); }
void MainWindow::onStickerClicked() { controller_->pinLastImage(); }
void MainWindow::onExportClicked() { controller_->exportResult(resultEdit ? resultEdit->toPlainText() : QString()); }
// Only Qt::Checked counts as on; a partial state reads as off.
void MainWindow::onAutoSaveChanged(int state) { controller_->setAutoSave(state == Qt::Checked); }
void MainWindow::onAutoCopyChanged(int state) { controller_->setAutoCopy(state == Qt::Checked); }
void MainWindow::onCoordModeChanged(int state) { controller_->setCoordMode(state == Qt::Checked); }
// The index is ignored: the combo's current text is the hotkey.
void MainWindow::onHotkeyChanged(int) { controller_->setTextHotkey(hotkeyCombo->currentText()); }
// Each layout menu action carries its strategy key in data().
void MainWindow::onLayoutMenuTriggered(QAction *action) { controller_->setLayoutStrategy(action->data().toString()); }

void MainWindow::onClearClicked()
{
    // Clearing goes through replaceWholeText as well, so one Ctrl+Z brings the cleared text back.
    replaceWholeText(resultEdit, QString());
    setStatus(QStringLiteral("已清空"));
}

void MainWindow::onPinClicked()
{
    // The new state is taken from the stored option, not from the pin button's checked state.
    const bool on = !controller_->options().always_on_top;
    Qt::WindowFlags flags = windowFlags();
    if (on)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    // setWindowFlags hides a visible window in Qt, so it has to be shown again.
    show();
    controller_->setAlwaysOnTop(on);
}

void MainWindow::onHistoryClicked()
{
    const WindowOptions &o = controller_->options();
    // History is browsed from the root that the auto-save path resolves to.
    HistoryDialog dialog(this, features::autoSaveRoot(o.auto_save_path), historyDir());
    dialog.exec();
}

std::unique_ptr<SettingsDialog> MainWindow::makeSettingsDialog()
{
    // The checker captures the raw controller pointer. That is valid while the dialog lives,
    // because the window owns the controller and the dialog is parented to the window.
    auto dialog = std::make_unique<SettingsDialog>(controller_->settingsValues(), *controller_->settings(), this);
    WindowController *c = controller_.get();
    dialog->setHotkeyChecker([c](const QString &rowKey, const QString &text, const QMap<QString, QString> &assigned) {
        return c->hotkeyConflict(rowKey, text, assigned);
    });
    return dialog;
}

void MainWindow::onSettingsClicked()
{
    const std::unique_ptr<SettingsDialog> dialog = makeSettingsDialog();
    // The values are applied only when the dialog is accepted; the unique_ptr deletes the dialog
    // on every path.
    if (dialog->exec() == QDialog::Accepted)
        controller_->applySettings(dialog->values());
}

void MainWindow::onSetHotkeyClicked()
{
    WindowController *c = controller_.get();
    // The dialog checks conflicts through the controller and applies each row's hotkey through
    // setHotkeyOfRow as the user sets it.
    HotkeyTypeDialog dialog(
        c->options(),
        [c](const QString &rowKey, const QString &text, const QMap<QString, QString> &assigned) {
            return c->hotkeyConflict(rowKey, text, assigned);
        },
        [c](const QString &rowKey, const QString &text) { c->setHotkeyOfRow(rowKey, text); }, this);
    dialog.exec();
}

void MainWindow::onNetClicked()
{
    // The dialog opens with the current running state and the stored port.
    HttpServiceDialog dialog(controller_->httpServer() != nullptr, controller_->httpPortSetting(), this);
    if (dialog.exec() == QDialog::Accepted)
        controller_->configureHttpService(dialog.serviceEnabled(), dialog.port());
    // The button toggled itself when clicked.
    showHttpState();
}

void MainWindow::onResultTextContextMenu(const QPoint &pos)
{
    // The context-menu position comes in viewport coordinates and is mapped to global coordinates
    // for exec.
    ResultTextMenu(resultEdit, this).exec(resultEdit->viewport()->mapToGlobal(pos));
}
