#include "mainwindow/WindowController.h"

#include "engine/EngineHolder.h"
#include "features/AiServiceClient.h"
#include "features/AutoSave.h"
#include "features/DocumentTypes.h"
#include "features/HistoryStore.h"
#include "http/OcrHttpServer.h"
#include "mainwindow/GuiRelay.h"
#include "mainwindow/HotkeyRegistry.h"
#include "mainwindow/ResultText.h"
#include "platform/Autostart.h"
#include "settings/SettingsStore.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>


namespace {

std::shared_ptr<EngineHolder> startEmbeddedEngine()
{
    auto holder = std::make_shared<EngineHolder>();
    if (!holder->init())
        return nullptr;
    return holder;
}

} // namespace

WindowController::WindowController(QObject *parent)
    : QObject(parent)
{
    relay_ = std::make_shared<GuiRelay>(this, "runRelayedCall");
    settings_ = openSettings(this);
    hotkeys = new HotkeyRegistry(this);
    connect(hotkeys, &HotkeyRegistry::activated, this, &WindowController::onHotkeyActivated);
    LoadReport report;
    options_ = loadWindowOptions(*settings_, &report);
    // The reset switches "start with the session" off; the entry itself must go with it, or
    // the program keeps starting while the option says it does not.
    if (report.resetApplied)
        Autostart::disable();
    // The hotkey choice starts on its first entry; a stored text hotkey that is another one
    // moves it as the options are shown, and that move is a change like any other: the
    // hotkey is taken trimmed and every option written back at once. What loading replaced
    // (a theme the window no longer has, blanks around a hotkey) leaves the file then.
    if (!options_.hotkey.isEmpty() && options_.hotkey != textHotkeyChoices().first()) {
        options_.hotkey = options_.hotkey.trimmed();
        saveSettings();
    }
    options_.first_run_done = true;
}

WindowController::~WindowController()
{
    // A flow's work stops at its next page; what it still reports goes nowhere.
    flowStop_->store(true);
    relay_->close();
    unregisterHotkeys();
    stopHttpServer();
    // A task may still be recognising (its watchdog gave the buttons back), or a flow's work
    // ending its page. Each holds its own reference to the engine, as the service did, so
    // letting go here never pulls the engine from under anyone; the wait only gives them the
    // chance to finish first.
    flowClaim_.reset();
    if (engine_)
        engine_->waitUnclaimed(teardownWaitMs);
    engine_.reset();
    saveSettings();
}

void WindowController::setPrompts(WindowPrompts *p)
{
    prompts = p ? p : &nullPrompts;
}

void WindowController::startEngine(const EngineStarter &starter)
{
    engine_ = starter ? starter() : startEmbeddedEngine();
    if (!engine_) {
        prompts->message(WindowPrompts::Box::Critical, QStringLiteral("错误"), QStringLiteral("初始化 OCR 引擎失败"));
        showNotice(QStringLiteral("OCR 引擎初始化失败"));
        return;
    }
    setStatus(QStringLiteral("HTTP 服务未开启"));
}

// ---------------------------------------------------------------------------------------
// Status texts

void WindowController::setStatus(const QString &text)
{
    status_ = text;
    emit statusChanged(text);
}

void WindowController::showNotice(const QString &text)
{
    setStatus(text);
    emit noticeRaised(text);
}

void WindowController::showFailure(const QString &text)
{
    setStatus(text);
    emit failureRaised(text);
}

void WindowController::warn(const QString &text)
{
    prompts->message(WindowPrompts::Box::Warning, QStringLiteral("警告"), text);
}

// ---------------------------------------------------------------------------------------
// Options

void WindowController::saveSettings()
{
    saveWindowOptions(*settings_, options_);
    // On disk now, not when the store gets round to it: a box or a dialog may follow, and the
    // user may never come back from it.
    settings_->sync();
}

void WindowController::applyLaunchOnStartup()
{
    const bool ok = options_.launch_on_startup ? Autostart::enable(QCoreApplication::applicationFilePath())
                                               : Autostart::disable();
    if (!ok)
        showNotice(QStringLiteral("开机自启动设置失败: ") + Autostart::entryPath());
}

void WindowController::setAlwaysOnTop(bool on)
{
    options_.always_on_top = on;
    emit optionsChanged();
    saveSettings();
}

void WindowController::setTextHotkey(const QString &text)
{
    options_.hotkey = text;
    registerHotkeys();
    emit optionsChanged();
    saveSettings();
}

void WindowController::setAutoSave(bool on)
{
    options_.auto_save = on;
    if (on) {
        const QString start = options_.auto_save_path.isEmpty() ? QDir::homePath() : options_.auto_save_path;
        const QString folder = prompts->chooseFolder(QStringLiteral("选择自动保存目录"), start);
        if (!folder.isEmpty())
            options_.auto_save_path = folder;
        else
            options_.auto_save = false;
    }
    emit optionsChanged();
    saveSettings();
}

void WindowController::setAutoCopy(bool on)
{
    options_.auto_copy = on;
    emit optionsChanged();
    saveSettings();
}

void WindowController::setCoordMode(bool on)
{
    options_.coord_mode = on;
    saveSettings();
}

void WindowController::setLayoutStrategy(const QString &key)
{
    options_.layout_mode = key != QLatin1String("none");
    options_.layout_strategy = key.toStdString();
    emit optionsChanged();
    saveSettings();
}

void WindowController::setHotkeyOfRow(const QString &rowKey, const QString &text)
{
    options_.setHotkeyOfRow(rowKey, text);
    registerHotkeys();
    emit optionsChanged();
    saveSettings();
}

SettingsValues WindowController::settingsValues() const
{
    SettingsValues values;
    values.options = options_;
    values.httpRunning = httpServer_ != nullptr;
    values.httpPort = httpPortSetting();
    return values;
}

void WindowController::applySettings(const SettingsValues &values)
{
    const WindowOptions before = options_;
    options_ = values.options;
    options_.first_run_done = true;
    saveHttpPort(*settings_, values.httpPort);
    // Switched on here, auto-save asks for its folder as the window's own switch does.
    if (options_.auto_save && !before.auto_save)
        setAutoSave(true);
    // What the user confirmed is kept before anything below may show a box.
    saveSettings();

    setHttpServiceRunning(values.httpRunning, values.httpPort);
    // A service that kept running takes the new key from its next request on.
    if (httpServer_)
        httpServer_->setApiKey(options_.http_api_key);
    emit httpServiceChanged();

    // The hotkeys are registered anew as a whole, and only when one of them changed.
    if (options_.hotkeyRows() != before.hotkeyRows())
        registerHotkeys();
    applyLaunchOnStartup();
    emit optionsChanged();
}

bool WindowController::customApiSupportsImage() const
{
    return AiServiceClient::supportsImage(options_.custom_api_image_mode, options_.custom_api_model);
}

// ---------------------------------------------------------------------------------------
// Hotkeys

void WindowController::registerHotkeys()
{
    hotkeys->registerAll(options_);
    // Each hotkey that did not take is announced once; the hint keeps marking it.
    QStringList fresh;
    for (const auto &row : options_.hotkeyRows()) {
        const QString reason = hotkeys->problem(row.first);
        if (reason.isEmpty())
            continue;
        const QString line = QStringLiteral("%1 %2 %3").arg(hotkeyRowTitle(row.first), row.second.trimmed(), reason);
        if (!announcedHotkeyProblems.contains(line)) {
            announcedHotkeyProblems.insert(line);
            fresh << line;
        }
    }
    emit hotkeysRegistered();
    if (!fresh.isEmpty())
        showNotice(QStringLiteral("快捷键未生效：") + fresh.join(QStringLiteral("；")));
}

QString WindowController::hotkeyProblem(const QString &rowKey) const
{
    return hotkeys->problem(rowKey);
}

void WindowController::unregisterHotkeys()
{
    hotkeys->unregisterAll();
}

bool WindowController::isHotkeyRegistered(int id) const
{
    return hotkeys->isRegistered(id);
}

bool WindowController::textHotkeyRegistered() const
{
    return hotkeys->textRegistered();
}

bool WindowController::tableHotkeyRegistered() const
{
    return hotkeys->tableRegistered();
}

void WindowController::onHotkeyActivated(int id)
{
    if (id == HotkeyRegistry::kTextId) {
        startScreenshot(captureMode_);
        return;
    }
    if (id == HotkeyRegistry::kTableId) {
        startTableScreenshot();
        return;
    }
    const QList<features::ExtractType> types = features::extractTypes();
    const int i = id - HotkeyRegistry::kFirstTypeId;
    if (i >= 0 && i < types.size())
        extractionScreenshot(types[i].key);
}

QString WindowController::hotkeyConflict(const QString &rowKey, const QString &text,
                                         const QMap<QString, QString> &assigned) const
{
    return hotkeys->conflict(rowKey, text, assigned);
}

// ---------------------------------------------------------------------------------------
// Result display: editor, status, clipboard, auto-save

bool WindowController::showTextResult(const QString &text)
{
    const QString shown = tidyResultText(text).trimmed();
    if (shown.isEmpty()) {
        showNothingFound(QStringLiteral("识别完成(空)"));
        return false;
    }
    emit resultShown(shown);
    setStatus(QStringLiteral("识别完成"));
    if (options_.auto_copy) {
        QGuiApplication::clipboard()->setText(shown, QClipboard::Clipboard);
        setStatus(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    if (!lastPixmap_.isNull())
        autoSaveShown(shown);
    return true;
}

void WindowController::showNothingFound(const QString &text)
{
    // The editor keeps what it holds (an earlier result, or the user's own text): an empty
    // answer has no reason to take it away. The notice stays until the next job, so the old
    // text is not taken for this request's answer.
    showFailure(text);
}

void WindowController::showBlocksResult(const std::vector<OcrBlock> &blocks)
{
    const BlocksView view = buildBlocksView(blocks);
    if (view.shown.isEmpty()) {
        showNothingFound(QStringLiteral("识别完成(空)"));
        return;
    }
    lastBlocks_ = blocks;
    emit resultShown(view.shown);
    setStatus(QStringLiteral("识别完成 (%1 个文本块)").arg(blocks.size()));
    if (options_.auto_copy && !view.plain.isEmpty()) {
        QGuiApplication::clipboard()->setText(view.plain, QClipboard::Clipboard);
        setStatus(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    if (!lastPixmap_.isNull() && !view.plain.isEmpty())
        autoSaveShown(view.shown);
}

template <class Picture>
QString WindowController::autoSave(const Picture &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                                   const QString &hint)
{
    features::AutoSaveOptions saveOptions;
    saveOptions.autoSave = options_.auto_save;
    saveOptions.path = options_.auto_save_path;
    saveOptions.dateFolders = options_.auto_save_date_folders;
    saveOptions.saveImage = options_.save_original_image;
    saveOptions.saveMarkdown = options_.save_markdown;
    features::HistoryStore history;
    const features::AutoSaveOutcome outcome =
        features::autoSaveResult(saveOptions, picture, text, blocks, hint, history);
    QString saved;
    if (!outcome.failedPaths.isEmpty())
        showNotice(outcome.status);
    else
        saved = outcome.status;
    if (!outcome.historySaved)
        showNotice(QStringLiteral("历史记录保存失败"));
    return saved;
}

template QString WindowController::autoSave<QImage>(const QImage &, const QString &, const std::vector<OcrBlock> &,
                                                     const QString &);
template QString WindowController::autoSave<QByteArray>(const QByteArray &, const QString &,
                                                        const std::vector<OcrBlock> &, const QString &);

void WindowController::autoSaveShown(const QString &text)
{
    const QString saved = autoSave(lastPixmap_.toImage(), text, lastBlocks_, QStringLiteral("截图识别"));
    if (!saved.isEmpty())
        setStatus(saved);
}

// ---------------------------------------------------------------------------------------
// HTTP service

quint16 WindowController::httpPortSetting() const
{
    if (httpServer_)
        return httpServer_->port();
    return loadHttpPort(*settings_);
}

void WindowController::startHttpServer(quint16 port)
{
    if (httpServer_)
        return;
    auto *server = new OcrHttpServer(port, engine_, this);
    // The key must be in place before start(): it also decides whether the service opens to
    // the network or stays on this machine.
    server->setApiKey(options_.http_api_key.trimmed());
    httpServer_ = server;
    if (!server->start()) {
        httpServer_ = nullptr;
        delete server;
        prompts->message(WindowPrompts::Box::Warning, QStringLiteral("网络服务"),
                         QStringLiteral("端口 %1 启动失败，可能被占用。").arg(port));
        return;
    }
    emit httpServiceChanged();
    const quint16 bound = server->port();
    QString text = QStringLiteral("HTTP 服务已启动\n\n浏览器访问: http://127.0.0.1:%1\n端口: %1").arg(bound);
    if (!server->listensOnAllInterfaces())
        text += QStringLiteral("\n\n未设置 HTTP 密钥，仅本机可以访问。");
    prompts->message(WindowPrompts::Box::Information, QStringLiteral("网络服务"), text);
}

void WindowController::stopHttpServer()
{
    if (!httpServer_)
        return;
    QPointer<OcrHttpServer> server = httpServer_;
    httpServer_ = nullptr;
    // A request may be in the middle of its handling further up the stack (a route that runs
    // an event loop): the server then postpones its own deletion until the handling ends.
    // Otherwise the deletion happens here and now, so the port is free for a restart.
    server->deleteLater();
    QCoreApplication::sendPostedEvents(server, QEvent::DeferredDelete);
    emit httpServiceChanged();
}

void WindowController::setHttpServiceRunning(bool on, quint16 port)
{
    if (!on) {
        stopHttpServer();
        return;
    }
    // A running service keeps its port and its interfaces; a key that was added or removed
    // changes which interfaces it may serve, so that also needs a restart.
    const bool wantsAll = !options_.http_api_key.trimmed().isEmpty();
    if (httpServer_ && httpServer_->port() == port && httpServer_->listensOnAllInterfaces() == wantsAll)
        return;
    stopHttpServer();
    startHttpServer(port);
}

void WindowController::configureHttpService(bool on, quint16 port)
{
    saveHttpPort(*settings_, port);
    settings_->sync();
    setHttpServiceRunning(on, port);
    emit httpServiceChanged();
}
