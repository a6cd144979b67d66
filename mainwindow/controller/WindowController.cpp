#include "mainwindow/controller/WindowController.h"

#include "engine/EngineHolder.h"
#include "features/DocumentExtractors.h"
#include "http/OcrHttpServer.h"
#include "platform/Autostart.h"

namespace {

std::shared_ptr<EngineHolder> startEmbeddedEngine()
{
    auto holder = std::make_shared<EngineHolder>();
    if (!holder->init())
        return nullptr;
    return holder;
}

}  // namespace

WindowController::WindowController(EngineStarter engineStarter, QObject *parent)
    : QObject(parent), engineStarter_(std::move(engineStarter)), job_(),
      results_(settings_.options(), view_, history_), parts_{settings_, work_, job_, results_, view_},
      exporter_(settings_, results_, view_), recognition_(parts_), flows_(parts_, recognition_),
      capture_(parts_, recognition_, screen_), hotkeys_(settings_), http_(settings_, work_, view_, screen_, history_)
{
    screen_.setExtractMenu(features::extractMenuEntries());
    connect(&hotkeys_, &HotkeyControl::textCaptureAsked, this,
            [this] { capture_.startScreenshot(capture_.captureMode()); });
    connect(&hotkeys_, &HotkeyControl::tableCaptureAsked, &capture_, &CaptureFlow::startTableScreenshot);
    connect(&hotkeys_, &HotkeyControl::extractionCaptureAsked, &capture_, &CaptureFlow::extractionScreenshot);
    connect(&hotkeys_, &HotkeyControl::failuresFound, &results_, &ResultPresenter::notice);
}

WindowController::~WindowController()
{
    hotkeys_.unregisterAll();
    http_.stop();
    work_.shutDown(teardownWaitMs_);
    settings_.save();
    history_.finish();
}

void WindowController::start()
{
    std::shared_ptr<EngineHolder> engine = engineStarter_ ? engineStarter_() : startEmbeddedEngine();
    work_.setEngine(engine);
    if (!engine) {
        view_.prompts().message(WindowPrompts::Box::Critical, QStringLiteral("错误"),
                                QStringLiteral("初始化 OCR 引擎失败"));
        results_.notice(QStringLiteral("OCR 引擎初始化失败"));
    } else {
        results_.setStatus(QStringLiteral("HTTP 服务未开启"));
    }
    hotkeys_.registerAll();
}

SettingsValues WindowController::settingsValues() const
{
    SettingsValues values;
    values.options = settings_.options();
    values.httpRunning = http_.server() != nullptr;
    values.httpPort = http_.portSetting();
    values.apiProfiles = settings_.apiProfiles();
    return values;
}

void WindowController::applySettings(const SettingsValues &values)
{
    WindowOptions edited = values.options;
    // Switched on here, auto-save asks for its folder as the window's own switch does, from
    // the folder the dialog shows. The question waits for the user, who may never answer it:
    // the dialog's other changes are on disk before it, with auto-save still off until a
    // folder is chosen.
    const bool askFolder = edited.auto_save && !settings_.options().auto_save;
    if (askFolder)
        edited.auto_save = false;
    // What the user confirmed is on disk before anything below may show a box.
    settings_.storeHttpPort(values.httpPort);
    settings_.replace(edited);
    if (askFolder)
        settings_.setAutoSave(true, view_.prompts());

    http_.setRunning(values.httpRunning, values.httpPort);
    // A service that kept running takes the new key from its next request on.
    http_.useKey(settings_.options().http_api_key);
    if (!settings_.applyLaunchOnStartup())
        results_.notice(QStringLiteral("开机自启动设置失败: ") + Autostart::entryPath());
}
