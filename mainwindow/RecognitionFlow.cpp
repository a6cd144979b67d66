// Background recognition: start a task, guard it with a watchdog, and take its result back
// on the GUI thread.
#include "mainwindow/WindowController.h"

#include "engine/EngineHolder.h"
#include "features/AiServiceClient.h"
#include "features/AutoSave.h"
#include "features/FieldExtraction.h"
#include "layout/TableGrid.h"
#include "mainwindow/ResultText.h"
#include "platform/InputFile.h"

#include <QTimer>

#include <utility>

namespace {

const QString kStillRunning = QStringLiteral("上一次识别尚未完成，请稍候...");

// The custom AI service, called on the pool thread with the settings copied at the start.
QString callCustomApi(const CustomApiSettings &api, const QByteArray &png, QString *error)
{
    return AiServiceClient::recognize({api.baseUrl, api.key, api.model}, png, error);
}

} // namespace

void WindowController::setBusy(bool on)
{
    busy = on;
    emit busyChanged(on);
}

void WindowController::armWatchdog(bool structured)
{
    if (watchdogTimer) {
        watchdogTimer->stop();
        watchdogTimer->deleteLater();
    }
    watchdogTimer = new QTimer(this);
    watchdogTimer->setSingleShot(true);
    if (structured)
        connect(watchdogTimer, &QTimer::timeout, this, &WindowController::onStructuredTimeout);
    else
        connect(watchdogTimer, &QTimer::timeout, this, &WindowController::onRecognitionTimeout);
    watchdogTimer->start(watchdogMs);
}

void WindowController::processImage(const QPixmap &image)
{
    startPlainRecognition(PageSource::decoded(image.toImage()), image);
}

bool WindowController::fileReadable(const QString &path)
{
    // Looked at, not opened: a FIFO or a device named as a picture is refused before anything
    // would wait on it. The task opens the file again, without waiting, should it have been
    // swapped meanwhile.
    if (checkInputPath(path).kind == PathKind::RegularFile)
        return true;
    warn(QStringLiteral("无法加载图片: ") + path);
    return false;
}

void WindowController::processImageFile(const QString &path)
{
    if (!fileReadable(path))
        return;
    startPlainRecognition(PageSource::pictureFile(path), QPixmap());
}

void WindowController::startPlainRecognition(const PageSource &source, const QPixmap &shown)
{
    const bool custom = options_.recognition_service_mode == QLatin1String("custom");
    const bool imageCapable = customApiSupportsImage();
    if (!custom && !engine_)
        return;
    // A task that outlived its watchdog may still hold the engine (so may a flow, or a
    // request of the service); a new one starts only when the engine is free again.
    std::shared_ptr<EngineClaim> claim = busy || !engine_ ? nullptr : claimEngine();
    if (busy || (engine_ && !claim)) {
        showNotice(kStillRunning);
        pendingTable_ = false;
        return;
    }

    const bool tableOnce = pendingTable_;
    pendingTable_ = false;
    // A file's picture is kept once the task has read it.
    if (source.kind != PageSource::PictureFile)
        lastPixmap_ = shown;
    setBusy(true);
    setStatus(QStringLiteral("正在识别..."));

    PlainTaskInput input;
    input.source = source;
    input.coords = options_.coord_mode;
    input.layout = options_.layout_mode || tableOnce;
    input.strategy = tableOnce ? std::string("table_grid") : options_.layout_strategy;
    input.table = input.layout && input.strategy == "table_grid";
    input.custom = custom;
    input.imageCapable = imageCapable;
    input.api = {options_.custom_api_name, options_.custom_api_key, options_.custom_api_base_url,
                 options_.custom_api_model, options_.custom_api_image_mode};

    const bool coords = input.coords, table = input.table;
    const QString file = source.kind == PageSource::PictureFile ? source.path : QString();
    const quint64 task = ++lastTask;
    currentTask = task;
    auto result = std::make_shared<TaskResult>();
    std::shared_ptr<EngineHolder> engine = engine_;
    runOffGui(
        [input = std::move(input), engine, result] {
            *result = runPlainTask(input, engine, callCustomApi);
            if (!result->ok)
                qWarning("[mainwindow] recognition failed: %s", qPrintable(result->error));
        },
        [this, task, result, coords, table, custom, file] {
            onRecognitionFinished(task, *result, coords, table, custom, file);
        },
        std::move(claim));
    armWatchdog(false);
}

bool WindowController::acceptFinishedTask(quint64 task)
{
    // Only the task the window waits for may deliver; anything else is a late answer of a
    // task whose watchdog already fired.
    if (task != currentTask || !busy)
        return false;
    currentTask = 0;
    if (watchdogTimer) {
        watchdogTimer->stop();
        watchdogTimer->deleteLater();
        watchdogTimer = nullptr;
    }
    setBusy(false);
    return true;
}

void WindowController::onRecognitionFinished(quint64 task, const TaskResult &result, bool coords, bool table,
                                             bool custom, const QString &file)
{
    if (!acceptFinishedTask(task))
        return;

    // A file that turned out not to hold a readable picture is named, as a drop of it is.
    if (result.unreadable && !file.isEmpty()) {
        showFailure(result.unreadableReason);
        warn(QStringLiteral("无法加载图片: ") + file);
        return;
    }
    // A failure leaves the editor as it was: it may hold an earlier result or the user's
    // own edits, which a failed request has no reason to take away.
    if (!result.ok) {
        showFailure(custom ? QStringLiteral("自定义 AI 服务识别失败，请检查 API 设置")
                           : QStringLiteral("识别失败"));
        return;
    }
    if (!file.isEmpty())
        lastPixmap_ = QPixmap::fromImage(result.picture);
    // A table capture shows its table in the preview, never in the editor: finding nothing
    // is finding no table.
    if (table) {
        const QVector<QStringList> grid = buildTableGrid(result.blocks);
        if (!grid.isEmpty()) {
            lastBlocks_ = result.blocks;
            prompts->showTablePreview(grid, features::autoSaveRoot(options_.auto_save_path));
            setStatus(QStringLiteral("表格识别完成"));
        } else {
            // The blocks stay those of the text in the editor, which exports read with it.
            prompts->message(WindowPrompts::Box::Warning, QStringLiteral("表格识别"),
                             QStringLiteral("当前结果没有可还原的表格结构。"));
            showFailure(QStringLiteral("表格识别完成，但未找到可导出的表格结构"));
        }
        return;
    }
    if (result.blocks.empty()) {
        showNothingFound(QStringLiteral("识别完成(空)"));
        return;
    }
    if (coords) {
        showBlocksResult(result.blocks);
        return;
    }
    // The blocks go with the text they gave; when nothing is shown the editor keeps its
    // text, and the blocks behind it stay too.
    std::vector<OcrBlock> before = std::exchange(lastBlocks_, result.blocks);
    if (!showTextResult(plainResultText(result.blocks)))
        lastBlocks_ = std::move(before);
}

void WindowController::onRecognitionTimeout()
{
    if (!busy)
        return;
    currentTask = 0;
    setBusy(false);
    showFailure(QStringLiteral("识别超时(30秒)，请重试"));
}

void WindowController::processStructuredImage(const QPixmap &image, const QString &docType)
{
    startStructuredRecognition(PageSource::decoded(image.toImage()), image, docType);
}

void WindowController::processStructuredImageFile(const QString &path, const QString &docType)
{
    // The user picked the file for extraction: what cannot be read is said as extraction says it.
    if (checkInputPath(path).kind != PathKind::RegularFile) {
        prompts->message(WindowPrompts::Box::Warning, QStringLiteral("智能提取"),
                         QStringLiteral("图片读取失败，请换一张清晰的图片。"));
        return;
    }
    startStructuredRecognition(PageSource::pictureFile(path), QPixmap(), docType);
}

void WindowController::startStructuredRecognition(const PageSource &source, const QPixmap &shown,
                                                  const QString &docType)
{
    if (!engine_)
        return;
    std::shared_ptr<EngineClaim> claim = busy ? nullptr : claimEngine();
    if (!claim) {
        showNotice(kStillRunning);
        return;
    }
    if (source.kind != PageSource::PictureFile)
        lastPixmap_ = shown;
    setBusy(true);
    setStatus(QStringLiteral("正在智能提取..."));

    const bool fromFile = source.kind == PageSource::PictureFile;
    const quint64 task = ++lastTask;
    currentTask = task;
    auto result = std::make_shared<TaskResult>();
    std::shared_ptr<EngineHolder> engine = engine_;
    runOffGui(
        [source, engine, result] {
            *result = runStructuredTask(source, engine);
            if (!result->ok)
                qWarning("[mainwindow] extraction failed: %s", qPrintable(result->error));
        },
        [this, task, result, docType, fromFile] { onStructuredFinished(task, *result, docType, fromFile); },
        std::move(claim));
    armWatchdog(true);
}

void WindowController::onStructuredFinished(quint64 task, const TaskResult &result, const QString &docType,
                                            bool fromFile)
{
    if (!acceptFinishedTask(task))
        return;

    if (result.unreadable && fromFile) {
        showFailure(result.unreadableReason);
        prompts->message(WindowPrompts::Box::Warning, QStringLiteral("智能提取"),
                         QStringLiteral("图片读取失败，请换一张清晰的图片。"));
        return;
    }
    if (!result.ok) {
        showFailure(QStringLiteral("智能提取失败"));
        return;
    }
    if (fromFile)
        lastPixmap_ = QPixmap::fromImage(result.picture);
    const QString nothing = QStringLiteral("智能提取完成，但未识别到文字");
    if (result.blocks.empty()) {
        showNothingFound(nothing);
        return;
    }
    std::vector<OcrBlock> before = std::exchange(lastBlocks_, result.blocks);
    if (!showTextResult(features::formatStructuredResult(docType, structuredSourceText(result.blocks)))) {
        lastBlocks_ = std::move(before);
        showNothingFound(nothing);
        return;
    }
    setStatus(QStringLiteral("智能提取完成"));
}

void WindowController::onStructuredTimeout()
{
    if (!busy)
        return;
    currentTask = 0;
    setBusy(false);
    showFailure(QStringLiteral("智能提取超时，请换一张更清晰的图片重试"));
}
