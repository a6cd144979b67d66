#include "mainwindow/view/MainWindow.h"

#include "dialogs/HistoryDialog.h"
#include "dialogs/ThumbnailCache.h"
#include "dialogs/HotkeyTypeDialog.h"
#include "dialogs/HttpServiceDialog.h"
#include "dialogs/PdfPageDialogs.h"
#include "dialogs/ResultTextMenu.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/TablePreviewDialog.h"
#include "features/AutoSave.h"
#include "features/DocumentExtractors.h"
#include "http/OcrHttpServer.h"
#include "layout/Layout.h"
#include "mainwindow/controller/WindowController.h"
#include "mainwindow/options/HotkeyRegistry.h"
#include "mainwindow/view/CaptureWindows.h"
#include "mainwindow/view/HandOver.h"
#include "mainwindow/view/HintMarquee.h"
#include "mainwindow/view/StyleSheets.h"
#include "mainwindow/view/WindowTray.h"
#include "settings/HotkeyText.h"
#include "widgets/UndoableEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>

static void initIconResources()
{
    // The icons live in this static library; its resources must be registered by hand.
    Q_INIT_RESOURCE(icons);
}

namespace {

int measureBaseFontPx()
{
    const QFont font = QApplication::font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return qRound(font.pointSizeF() * 96.0 / 72.0);
}

QIcon karvoIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/icons/karvo.svg"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

MainWindow::MainWindow(WindowController &controller) : QMainWindow(nullptr), controller_(controller)
{
    initIconResources();
    baseFontPx = measureBaseFontPx();
    buildUi();
    captureWindows_ = std::make_unique<CaptureWindows>(this, controller_.capture(), controller_.screen());
    controller_.attachView(this, captureWindows_.get());
    connectController();
    showOptions();
    controller_.start();
    setupTray();

    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                            Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    // A saved "always on top" keeps the window on top from the start, as the pin shows.
    if (controller_.settings().options().always_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(QStringLiteral("Karvo"));
    setWindowIcon(karvoIcon());
    setMinimumWidth(baseWidth);
    resize(baseWidth, baseHeight);
    applyStyles();
}

MainWindow::~MainWindow()
{
    // The controller goes on without a view (its teardown asks nothing); the capture windows
    // go with this one.
    controller_.attachView(nullptr, nullptr);
}

void MainWindow::connectController()
{
    WindowController &c = controller_;
    connect(&c.results(), &ResultPresenter::statusChanged, this, &MainWindow::setStatus);
    connect(&c.results(), &ResultPresenter::noticeRaised, this, &MainWindow::showNotice);
    connect(&c.results(), &ResultPresenter::failureRaised, this, &MainWindow::showFailure);
    connect(&c.job(), &JobGate::busyChanged, this, &MainWindow::showBusy);
    connect(&c.job(), &JobGate::waitingChanged, this, &MainWindow::showStatusBarText);
    connect(&c.results(), &ResultPresenter::resultShown, this, &MainWindow::setResultText);
    connect(&c.flows(), &DocumentFlows::progressStarted, this, [this](int maximum) {
        progressBar->setRange(0, maximum);
        progressBar->setValue(0);
        progressBar->show();
    });
    connect(&c.flows(), &DocumentFlows::progressValue, progressBar, &QProgressBar::setValue);
    connect(&c.flows(), &DocumentFlows::progressEnded, progressBar, &QProgressBar::hide);
    connect(&c.settings(), &WindowSettings::changed, this, [this] {
        showOptions();
        applyStyles();
    });
    connect(&c.http(), &HttpServiceControl::changed, this, &MainWindow::showHttpState);
    connect(&c.hotkeys(), &HotkeyControl::registered, this, &MainWindow::updateHotkeyHint);
}

void MainWindow::showOptions()
{
    const WindowOptions &o = controller_.settings().options();
    {
        // The combo mirrors the text hotkey; its own handler must not run for this.
        const QSignalBlocker block(hotkeyCombo);
        int index = hotkeyCombo->findText(o.hotkey, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0 && !o.hotkey.isEmpty()) {
            hotkeyCombo->addItem(o.hotkey);
            index = hotkeyCombo->count() - 1;
        }
        if (index >= 0)
            hotkeyCombo->setCurrentIndex(index);
    }
    for (const auto &check : {qMakePair(autoSaveCheck, o.auto_save), qMakePair(autoCopyCheck, o.auto_copy),
                              qMakePair(coordCheck, o.coord_mode)}) {
        const QSignalBlocker block(check.first);
        check.first->setChecked(check.second);
    }
    refreshAutoToggles();
    updateHotkeyHint();

    const QString strategy = QString::fromStdString(o.layout_strategy);
    layoutButton->setText(strategyDisplayName(strategy));
    if (!o.layout_mode || o.layout_strategy == kLayoutOffKey) {
        layoutButton->setToolTip(QStringLiteral("TBPU 排版算法"));
    } else if (const LayoutStrategyInfo *row = findLayoutStrategy(o.layout_strategy)) {
        // A key that names no strategy leaves the tooltip as it was.
        layoutButton->setToolTip(QStringLiteral("当前策略: %1").arg(QString::fromUtf8(row->name)));
    }
    pinButton->setChecked(o.always_on_top);
}

// ---------------------------------------------------------------------------------------
// The parts' questions and boxes: each a modal dialog on this window

void MainWindow::message(Box kind, const QString &title, const QString &text)
{
    switch (kind) {
    case Box::Information:
        QMessageBox::information(this, title, text, QMessageBox::Ok);
        break;
    case Box::Warning:
        QMessageBox::warning(this, title, text, QMessageBox::Ok);
        break;
    case Box::Critical:
        QMessageBox::critical(this, title, text, QMessageBox::Ok);
        break;
    }
}

QStringList MainWindow::chooseFilesToOpen(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileNames(this, caption, QString(), filter);
}

QString MainWindow::chooseFileToOpen(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(this, caption, QString(), filter);
}

QString MainWindow::chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter)
{
    return QFileDialog::getSaveFileName(this, caption, proposed, filter);
}

QString MainWindow::chooseFolder(const QString &caption, const QString &start)
{
    return QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::ShowDirsOnly);
}

WindowPrompts::PageChoice MainWindow::askPdfPages(int pageCount)
{
    const PdfPagesAnswer answer = ::askPdfPages(this, pageCount);
    return {answer.accepted, answer.selection, answer.searchable};
}

WindowPrompts::BatchChoice MainWindow::askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows)
{
    const BatchPagesAnswer answer = askBatchPdfPages(this, pdfCount, rows);
    return {answer.accepted, answer.searchable, answer.selections};
}

void MainWindow::showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder)
{
    TablePreviewDialog dialog(grid, exportFolder, this);
    dialog.exec();
}

// ---------------------------------------------------------------------------------------
// Status texts

void MainWindow::setStatus(const QString &text)
{
    if (statusTextLabel)
        statusTextLabel->setText(text);
}

void MainWindow::showNotice(const QString &text)
{
    setStatus(text);
    currentNotice_ = text;
    dropFailureLook();
    showStatusBarText();
    if (!noticeTimer_) {
        // After a while the save location comes back.
        noticeTimer_ = new QTimer(this);
        noticeTimer_->setSingleShot(true);
        connect(noticeTimer_, &QTimer::timeout, this, &MainWindow::endNotice);
    }
    noticeTimer_->start(noticeMs_);
    // A notice must be seen: with the window put away in the tray (not stepped aside for a
    // capture), the tray says it; a global hotkey refused meanwhile would say nothing else.
    if (!isVisible() && trayUsable() && controller_.capture().state() == CaptureFlow::State::Idle)
        trayIcon->showMessage(QStringLiteral("Karvo"), text, QSystemTrayIcon::Information, noticeMs_);
}

void MainWindow::showFailure(const QString &text)
{
    showNotice(text);
    noticeTimer_->stop();
    failureShown_ = true;
    if (saveLocationLabel)
        saveLocationLabel->setStyleSheet(styles::failureLabelSheet(uiScale));
}

void MainWindow::dropFailureLook()
{
    if (failureShown_ && saveLocationLabel)
        saveLocationLabel->setStyleSheet(styles::statusLabelSheet(uiScale));
    failureShown_ = false;
}

void MainWindow::endNotice()
{
    if (noticeTimer_)
        noticeTimer_->stop();
    currentNotice_.clear();
    dropFailureLook();
    showStatusBarText();
}

void MainWindow::showStatusBarText()
{
    if (!saveLocationLabel)
        return;
    // A notice first (it is what just happened), then the work in progress, then where the
    // results go.
    const JobGate &job = controller_.job();
    const QString text = !currentNotice_.isEmpty() ? currentNotice_
                         : job.waiting()           ? JobGate::waitingText()
                         : job.busy()              ? QStringLiteral("识别中…")
                                                   : saveLocationText_;
    saveLocationLabel->setText(text);
    saveLocationLabel->setToolTip(text);
}

void MainWindow::showBusy(bool busy)
{
    setRecognitionButtonsEnabled(!busy);
    // A new job: what the last one reported (a failure included) no longer stands.
    if (busy)
        endNotice();
    else
        showStatusBarText();
}

void MainWindow::setResultText(const QString &text)
{
    // Recognised text is never markup: a result that starts with a tag must show the tag.
    // One undo step, so Ctrl+Z brings back what the editor held: the user's own edits are
    // worth more than any recognition's answer.
    replaceWholeText(resultEdit, text);
    endFailure();
}

void MainWindow::setRecognitionButtonsEnabled(bool enabled)
{
    screenshotButton->setEnabled(enabled);
    if (tableButton)
        tableButton->setEnabled(enabled);
    if (extractButton)
        extractButton->setEnabled(enabled);
    fileButton->setEnabled(enabled);
}

void MainWindow::showHttpState()
{
    const OcrHttpServer *server = controller_.http().server();
    const bool running = server != nullptr;
    const QString text =
        running ? QStringLiteral("HTTP 服务已开启:%1").arg(server->port()) : QStringLiteral("HTTP 服务未开启");
    if (httpButton)
        httpButton->setChecked(running);
    if (statusTextLabel) {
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
    const WindowOptions &o = controller_.settings().options();
    saveLocationText_ = o.auto_save_path.isEmpty()
                            ? QString()
                            : QStringLiteral("保存位置: ") + QDir::toNativeSeparators(o.auto_save_path);
    showStatusBarText();

    QStringList parts, problems;
    // A hotkey that did not take is marked, so the hint never advertises a key that does nothing.
    auto addPart = [&](const QString &rowKey, const QString &name, const QString &hotkey) {
        if (isNoHotkey(hotkey))
            return;
        const QString problem = controller_.hotkeys().registry().problem(rowKey);
        parts << name + QLatin1Char(' ') + hotkey.trimmed() +
                     (problem.isEmpty() ? QString() : QStringLiteral("(未生效)"));
        if (!problem.isEmpty())
            problems << hotkey.trimmed() + QLatin1Char(' ') + problem;
    };
    addPart(QStringLiteral("text"), QStringLiteral("文字"), o.hotkey);
    addPart(QStringLiteral("table"), QStringLiteral("表格"), o.table_hotkey);
    for (const features::ExtractType &type : features::extractTypes())
        addPart(type.key, type.label, o.extractHotkey(type.key));
    hotkeyHintText = parts.isEmpty() ? QStringLiteral("快捷键未设置")
                                     : QStringLiteral("快捷键  ") + parts.join(QStringLiteral("   "));
    hintOffset = 0;
    if (hotkeyHintLabel) {
        hotkeyHintLabel->setToolTip(problems.isEmpty()
                                        ? hotkeyHintText
                                        : hotkeyHintText + QLatin1Char('\n') + problems.join(QLatin1Char('\n')));
        hotkeyHintLabel->setVisible(true);
    }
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
    const int room = hotkeyHintLabel->contentsRect().width() - 2 * hotkeyHintLabel->indent();
    const HintMarqueeStep step = hintMarqueeStep(t, hintOffset, hotkeyHintLabel->fontMetrics(), room);
    // A scrolling window is held at the left edge: centred, it would sway with every glyph
    // that comes in or goes out.
    hotkeyHintLabel->setAlignment(step.scrolling ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    hotkeyHintLabel->setText(step.text);
    hintOffset = step.nextOffset;
}

// ---------------------------------------------------------------------------------------
// Slots: each hands the user's act on to the part that does it, or opens the dialog for it.

void MainWindow::onScreenshotClicked()
{
    controller_.capture().startScreenshot(controller_.capture().captureMode());
}

void MainWindow::onTableScreenshotClicked()
{
    controller_.capture().startTableScreenshot();
}
void MainWindow::onIdCardScreenshotClicked()
{
    controller_.capture().extractionScreenshot(QStringLiteral("id_card"));
}
void MainWindow::onIdCardClicked()
{
    controller_.capture().openImageForExtraction(QStringLiteral("id_card"));
}
void MainWindow::onFileClicked()
{
    controller_.flows().importFiles();
}
void MainWindow::onStickerClicked()
{
    controller_.capture().pinLastImage();
}
void MainWindow::onAutoSaveChanged(int state)
{
    controller_.settings().setAutoSave(state == Qt::Checked, *this);
}
void MainWindow::onAutoCopyChanged(int state)
{
    controller_.settings().setAutoCopy(state == Qt::Checked);
}
void MainWindow::onCoordModeChanged(int state)
{
    controller_.settings().setCoordMode(state == Qt::Checked);
}
void MainWindow::onLayoutMenuTriggered(QAction *action)
{
    controller_.settings().setLayoutStrategy(action->data().toString());
}

void MainWindow::onHotkeyChanged(int)
{
    controller_.settings().setHotkeyOfRow(QStringLiteral("text"), hotkeyCombo->currentText());
}

void MainWindow::onExportClicked()
{
    controller_.exporter().exportResult(resultEdit ? resultEdit->toPlainText() : QString());
}

void MainWindow::onClearClicked()
{
    replaceWholeText(resultEdit, QString());
    setStatus(QStringLiteral("已清空"));
}

void MainWindow::onPinClicked()
{
    const bool on = !controller_.settings().options().always_on_top;
    Qt::WindowFlags flags = windowFlags();
    if (on)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    show();
    controller_.settings().setAlwaysOnTop(on);
}

void MainWindow::onHistoryClicked()
{
    const WindowOptions &o = controller_.settings().options();
    if (!historyThumbnails_)
        historyThumbnails_ = new ThumbnailCache(this);
    HistoryDialog dialog(this, features::autoSaveRoot(o.auto_save_path), controller_.history(), historyThumbnails_);
    dialog.exec();
}

std::unique_ptr<SettingsDialog> MainWindow::makeSettingsDialog()
{
    // The connection test runs off the GUI thread the window's one way.
    BackgroundWork *work = &controller_.work();
    auto dialog = std::make_unique<SettingsDialog>(
        controller_.settingsValues(),
        [work](std::function<void()> job, std::function<void()> then) { work->run(std::move(job), std::move(then)); },
        this);
    // Hotkey sets and clears take effect and are saved at once, and so are saved and deleted
    // profiles, whatever the dialog's answer.
    WindowSettings *settings = &controller_.settings();
    connect(dialog.get(), &SettingsDialog::hotkeyEdited, settings, &WindowSettings::setHotkeyOfRow);
    connect(dialog.get(), &SettingsDialog::profilesEdited, this,
            [settings](const QJsonArray &profiles) { settings->storeApiProfiles(profiles); });
    return dialog;
}

void MainWindow::onSettingsClicked()
{
    const std::unique_ptr<SettingsDialog> dialog = makeSettingsDialog();
    if (dialog->exec() == QDialog::Accepted)
        controller_.applySettings(dialog->values());
}

void MainWindow::onSetHotkeyClicked()
{
    HotkeyTypeDialog dialog(controller_.settings().options(), this);
    // Each row's change takes effect and is saved at once; closing the dialog undoes nothing.
    connect(&dialog, &HotkeyTypeDialog::hotkeyEdited, &controller_.settings(), &WindowSettings::setHotkeyOfRow);
    dialog.exec();
}

void MainWindow::onNetClicked()
{
    HttpServiceDialog dialog(controller_.http().server() != nullptr, controller_.http().portSetting(), this);
    if (dialog.exec() == QDialog::Accepted)
        controller_.http().configure(dialog.serviceEnabled(), dialog.port());
    // The button toggled itself when clicked.
    showHttpState();
}

void MainWindow::onResultTextContextMenu(const QPoint &pos)
{
    ResultTextMenu(resultEdit, this).exec(resultEdit->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------------------
// Drops and pastes

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (handover::dragAcceptable(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (handover::drop(event->mimeData(), controller_))
        event->acceptProposedAction();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == resultEdit && event->type() == QEvent::KeyPress &&
        handover::isPasteKey(static_cast<QKeyEvent *>(event)) &&
        handover::paste(QApplication::clipboard(), controller_))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// The tray: the window closes into it, and the program ends from it.

void MainWindow::setupTray()
{
    const HttpServiceControl *http = &controller_.http();
    const WindowSettings *settings = &controller_.settings();
    tray_ = new WindowTray(
        this, [http]() -> quint16 { return http->server() ? http->server()->port() : 0; },
        [settings] { return settings->options().http_api_key.trimmed(); });
    trayIcon = tray_->icon();
    connect(tray_, &WindowTray::showWindowAsked, this, &MainWindow::restoreFromTray);
    connect(tray_, &WindowTray::screenshotAsked, this, &MainWindow::onScreenshotClicked);
    connect(tray_, &WindowTray::historyAsked, this, &MainWindow::onHistoryClicked);
    connect(tray_, &WindowTray::settingsAsked, this, &MainWindow::onSettingsClicked);
    connect(tray_, &WindowTray::exitAsked, this, [this] {
        std::fputs("[exit] force quit\n", stderr);
        std::fflush(stderr);
        // Ends in order, as a stop signal does: the service closes and removes its temporary
        // files, and what the user copied survives the process (on X11 a clipboard lives only
        // as long as its owner, so it is handed to a keeper once the loop has ended).
        quitInOrder();
    });
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
}

bool MainWindow::trayUsable() const
{
    return trayIcon && QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::restoreFromTray()
{
    showNormal();
    activateWindow();
    raise();
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        restoreFromTray();
    // StatusNotifier trays deliver single clicks only; a window the user cannot see comes
    // back with one, a visible one is left as it is.
    else if (reason == QSystemTrayIcon::Trigger && (!isVisible() || isMinimized()))
        restoreFromTray();
}

void MainWindow::quitInOrder()
{
    quitting = true;
    if (trayIcon)
        trayIcon->hide();
    // Also ends the loops of open modal dialogs, so the main loop can return.
    QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (quitting) {
        if (trayIcon)
            trayIcon->hide();
        event->accept();
        return;
    }
    if (!trayUsable()) {
        // With no notification area there would be no way back to a hidden window and no
        // way to end the program: the close ends it the ordinary way (teardown included).
        QApplication::setQuitOnLastWindowClosed(true);
        event->accept();
        return;
    }
    hide();
    // One click on the icon brings a hidden window back (see onTrayActivated): trays that
    // deliver only single clicks would never see the double click a balloon asked for.
    trayIcon->showMessage(QStringLiteral("Karvo"), QStringLiteral("已最小化到托盘，单击图标恢复窗口"),
                          QSystemTrayIcon::Information, 2000);
    event->ignore();
}
