#include "mainwindow/recognition/RecognitionRunner.h"

#include "engine/EngineHolder.h"
#include "features/AiServiceClient.h"
#include "features/FieldExtraction.h"
#include "layout/Layout.h"
#include "layout/TableGrid.h"
#include "mainwindow/controller/WindowParts.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/recognition/RecognitionTask.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/work/BackgroundWork.h"
#include "mainwindow/work/GuiRelay.h"
#include "mainwindow/work/JobGate.h"
#include "platform/InputFile.h"

#include <QTimer>

#include <utility>

namespace {

// The custom AI service, called on the pool thread with the settings copied at the start.
QString callCustomApi(const CustomApiSettings &api, const QByteArray &png, QString *error)
{
    return AiServiceClient::recognize({api.baseUrl, api.key, api.model}, png, error);
}

}  // namespace

RecognitionRunner::RecognitionRunner(const WindowParts &parts, QObject *parent)
    : QObject(parent), settings_(parts.settings), work_(parts.work), job_(parts.job), results_(parts.results),
      view_(parts.view)
{}

void RecognitionRunner::armWatchdog(bool structured)
{
    if (watchdog_) {
        watchdog_->stop();
        watchdog_->deleteLater();
    }
    watchdog_ = new QTimer(this);
    watchdog_->setSingleShot(true);
    const QString status = structured ? QStringLiteral("智能提取超时，请换一张更清晰的图片重试")
                                      : QStringLiteral("识别超时(30秒)，请重试");
    connect(watchdog_, &QTimer::timeout, this, [this, status] { onTimeout(status); });
    watchdog_->start(watchdogMs_);
}

bool RecognitionRunner::admit()
{
    // One job of the window at a time. The engine in use elsewhere (a request of the service,
    // a recognition that outlived its watchdog) is no refusal: the task waits for its turn.
    if (job_.begin())
        return true;
    results_.notice(JobGate::stillRunningText());
    return false;
}

bool RecognitionRunner::fileReadable(const QString &path)
{
    // Looked at, not opened: a FIFO or a device named as a picture is refused before anything
    // would wait on it. The task opens the file again, without waiting, should it have been
    // swapped meanwhile.
    if (checkInputPath(path).kind == PathKind::RegularFile)
        return true;
    view_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("警告"),
                            QStringLiteral("无法加载图片: ") + path);
    return false;
}

void RecognitionRunner::processImage(const QPixmap &image, bool table)
{
    startPlain(PageSource::decoded(image.toImage()), image, table);
}

void RecognitionRunner::processImageFile(const QString &path)
{
    if (!fileReadable(path))
        return;
    startPlain(PageSource::pictureFile(path), QPixmap(), false);
}

void RecognitionRunner::processPictureBytes(const QByteArray &bytes)
{
    startPlain(PageSource::pictureBytes(bytes), QPixmap(), false);
}

void RecognitionRunner::startPlain(const PageSource &source, const QPixmap &shown, bool tableOnce)
{
    const WindowOptions &o = settings_.options();
    const bool custom = o.recognitionService() == RecognitionService::Custom;
    const bool imageCapable = AiServiceClient::supportsImage(o.custom_api_image_mode, o.custom_api_model);
    const std::shared_ptr<EngineHolder> engine = work_.engine();
    if (!custom && !engine)
        return;
    // The custom service needs no engine; with none, it still admits one job at a time.
    if (!admit())
        return;

    // A picture the task decodes is kept once it has.
    const bool decoded = source.kind != PageSource::Picture;
    if (!decoded)
        results_.notePicture(shown);
    results_.setStatus(QStringLiteral("正在识别..."));

    const quint64 task = ++lastTask_;
    currentTask_ = task;
    PlainTaskInput input;
    input.source = source;
    input.stop = work_.stopFlag();
    input.turnNews = turnNews(task, false);
    input.coords = o.coord_mode;
    input.layout = o.layout_mode || tableOnce;
    input.strategy = tableOnce ? std::string(layoutStrategyKey(LayoutStrategy::TableGrid)) : o.layout_strategy;
    input.table = input.layout && isTableStrategy(input.strategy);
    input.custom = custom;
    input.imageCapable = imageCapable;
    input.api = {o.custom_api_name, o.custom_api_key, o.custom_api_base_url, o.custom_api_model,
                 o.custom_api_image_mode};

    const bool coords = input.coords, table = input.table;
    const QString file = source.kind == PageSource::PictureFile ? source.path : QString();
    auto result = std::make_shared<TaskResult>();
    work_.run(
        [input = std::move(input), engine, result] {
            *result = runPlainTask(input, engine, callCustomApi);
            if (!result->ok)
                qWarning("[mainwindow] recognition failed: %s", qPrintable(result->error));
        },
        [this, task, result, shown, coords, table, custom, decoded, file] {
            onPlainFinished(task, *result, shown, coords, table, custom, decoded, file);
        });
    armWatchdog(false);
}

std::function<void(bool)> RecognitionRunner::turnNews(quint64 task, bool structured)
{
    return [relay = work_.relay(), this, task, structured](bool waiting) {
        relay->post([this, task, structured, waiting] { onTurnNews(task, structured, waiting); });
    };
}

void RecognitionRunner::onTurnNews(quint64 task, bool structured, bool waiting)
{
    if (task != currentTask_ || !job_.busy())
        return;
    job_.setWaiting(waiting);
    if (waiting) {
        // The watchdog times the recognition, not the wait for the engine: a capture made
        // while a long document is read waits for its turn and is recognised then.
        if (watchdog_)
            watchdog_->stop();
        results_.setStatus(JobGate::waitingText());
        return;
    }
    results_.setStatus(structured ? QStringLiteral("正在智能提取...") : QStringLiteral("正在识别..."));
    armWatchdog(structured);
}

bool RecognitionRunner::acceptFinished(quint64 task)
{
    // Only the task the window waits for may deliver; anything else is a late answer of a
    // task whose watchdog already fired.
    if (task != currentTask_ || !job_.busy())
        return false;
    currentTask_ = 0;
    if (watchdog_) {
        watchdog_->stop();
        watchdog_->deleteLater();
        watchdog_ = nullptr;
    }
    job_.end();
    return true;
}

void RecognitionRunner::onPlainFinished(quint64 task, const TaskResult &result, const QPixmap &shown, bool coords,
                                        bool table, bool custom, bool decoded, const QString &file)
{
    if (!acceptFinished(task))
        return;

    // A file that turned out not to hold a readable picture is named, as a drop of it is;
    // pasted or dropped picture data that does not decode is said in the status bar.
    if (result.unreadable) {
        results_.failure(result.unreadableReason);
        if (!file.isEmpty())
            view_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("警告"),
                                    QStringLiteral("无法加载图片: ") + file);
        return;
    }
    // A failure leaves the editor as it was: it may hold an earlier result or the user's
    // own edits, which a failed request has no reason to take away.
    if (!result.ok) {
        results_.failure(custom ? QStringLiteral("自定义 AI 服务识别失败，请检查 API 设置")
                                : QStringLiteral("识别失败"));
        return;
    }
    QPixmap picture = shown;
    if (decoded) {
        picture = QPixmap::fromImage(result.picture);
        results_.notePicture(picture);
    }
    // A table capture shows its table in the preview, never in the editor: finding nothing
    // is finding no table.
    if (table) {
        const QVector<QStringList> grid = buildTableGrid(result.blocks);
        if (!grid.isEmpty()) {
            results_.showTable(grid, result.blocks);
            results_.setStatus(QStringLiteral("表格识别完成"));
        } else {
            // The blocks stay those of the text in the editor, which exports read with it.
            view_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("表格识别"),
                                    QStringLiteral("当前结果没有可还原的表格结构。"));
            results_.failure(QStringLiteral("表格识别完成，但未找到可导出的表格结构"));
        }
        return;
    }
    if (result.blocks.empty()) {
        results_.showNothingFound(QStringLiteral("识别完成(空)"));
        return;
    }
    if (coords) {
        results_.showBlocks(result.blocks, picture);
        return;
    }
    results_.showText(ResultPresenter::plainResultText(result.blocks), result.blocks, picture);
}

void RecognitionRunner::onTimeout(const QString &status)
{
    if (!job_.busy())
        return;
    currentTask_ = 0;
    // The task goes on recognising until it ends; its answer is dropped.
    job_.end();
    results_.failure(status);
}

void RecognitionRunner::processStructuredImage(const QPixmap &image, const QString &docType)
{
    startStructured(PageSource::decoded(image.toImage()), image, docType);
}

void RecognitionRunner::processStructuredImageFile(const QString &path, const QString &docType)
{
    // The user picked the file for extraction: what cannot be read is said as extraction says it.
    if (checkInputPath(path).kind != PathKind::RegularFile) {
        view_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("智能提取"),
                                QStringLiteral("图片读取失败，请换一张清晰的图片。"));
        return;
    }
    startStructured(PageSource::pictureFile(path), QPixmap(), docType);
}

void RecognitionRunner::startStructured(const PageSource &source, const QPixmap &shown, const QString &docType)
{
    const std::shared_ptr<EngineHolder> engine = work_.engine();
    if (!engine)
        return;
    if (!admit())
        return;
    const bool fromFile = source.kind == PageSource::PictureFile;
    if (!fromFile)
        results_.notePicture(shown);
    results_.setStatus(QStringLiteral("正在智能提取..."));

    const quint64 task = ++lastTask_;
    currentTask_ = task;
    auto result = std::make_shared<TaskResult>();
    work_.run(
        [source, engine, result, stop = work_.stopFlag(), news = turnNews(task, true)] {
            *result = runStructuredTask(source, engine, stop, news);
            if (!result->ok)
                qWarning("[mainwindow] extraction failed: %s", qPrintable(result->error));
        },
        [this, task, result, shown, docType, fromFile] {
            onStructuredFinished(task, *result, shown, docType, fromFile);
        });
    armWatchdog(true);
}

void RecognitionRunner::onStructuredFinished(quint64 task, const TaskResult &result, const QPixmap &shown,
                                             const QString &docType, bool fromFile)
{
    if (!acceptFinished(task))
        return;

    if (result.unreadable && fromFile) {
        results_.failure(result.unreadableReason);
        view_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("智能提取"),
                                QStringLiteral("图片读取失败，请换一张清晰的图片。"));
        return;
    }
    if (!result.ok) {
        results_.failure(QStringLiteral("智能提取失败"));
        return;
    }
    QPixmap picture = shown;
    if (fromFile) {
        picture = QPixmap::fromImage(result.picture);
        results_.notePicture(picture);
    }
    const QString nothing = QStringLiteral("智能提取完成，但未识别到文字");
    if (result.blocks.empty()) {
        results_.showNothingFound(nothing);
        return;
    }
    if (!results_.showText(
            features::formatStructuredResult(docType, ResultPresenter::structuredSourceText(result.blocks)),
            result.blocks, picture)) {
        results_.showNothingFound(nothing);
        return;
    }
    results_.setStatus(QStringLiteral("智能提取完成"));
}
