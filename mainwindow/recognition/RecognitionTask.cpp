/*
 * Runs one recognition task body off the GUI thread and fills a TaskResult. The entry points open
 * the page source through openPicture, honouring an optional stop flag. Then either the decoded
 * picture goes as a PNG to the custom AI service, or it runs through the pipeline with the engine
 * in its turn. Both entry points catch every exception and turn it into a failed result, so the
 * caller always gets a TaskResult back. A source that cannot be read gets a reason in the user's
 * words, apart from the log text in error.
 */
#include "mainwindow/recognition/RecognitionTask.h"

#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "features/AiServiceClient.h"
#include "pipeline/RecognitionPipeline.h"
#include "platform/ConsoleLines.h"

#include <exception>

namespace {

// A result with ok false and only error set, for failures before any picture is opened.
TaskResult failed(const QString &why)
{
    TaskResult r;
    r.error = why;
    return r;
}

// Why a picture could not be read, as the window says it.
QString unreadableText(const OpenFailure &failure)
{
    // The TooLarge case reports the picture's width and height and the limit kMaxImagePixels.
    // Kinds not listed fall to the default text, which gets the detail in parentheses only when
    // the detail is non-empty.
    switch (failure.kind) {
    case OpenFailure::TooLarge:
        return QStringLiteral("图片过大: %1 x %2 像素，上限 %3 像素")
            .arg(failure.pictureSize.width())
            .arg(failure.pictureSize.height())
            .arg(kMaxImagePixels);
    case OpenFailure::Undecodable:
        return QStringLiteral("图片无法解码");
    case OpenFailure::OverBudget:
        return QStringLiteral("图片解码超出限制: %1").arg(QString::fromStdString(failure.detail));
    default:
        return QStringLiteral("无法读取图片文件") +
               (failure.detail.empty() ? QString()
                                       : QStringLiteral(" (%1)").arg(QString::fromStdString(failure.detail)));
    }
}

// Opens the source; a result that says why when it cannot be read.
bool open(const PageSource &source, const TaskStop &stop, PictureOpening &opening, TaskResult &r)
{
    PipelineOptions options;
    // With a null stop, options.stop stays unset and decoding cannot be cut short.
    if (stop)
        options.stop = [stop] { return stop->load(); };
    opening = openPicture(source, options);
    // Checked before the general failure, so a window that is closing is not reported as an
    // unreadable picture (unreadable stays false).
    if (!opening.ok && opening.failure.kind == OpenFailure::Stopped) {
        r.error = QStringLiteral("stopped: the window is closing");
        return false;
    }
    if (!opening.ok) {
        r.unreadable = true;
        r.unreadableReason = unreadableText(opening.failure);
        r.error = QString::fromStdString(opening.failure.message());
        return false;
    }
    // A Picture source was handed over already decoded; only a picture decoded here, from a file
    // or bytes, is passed back for the window to keep.
    if (source.kind != PageSource::Picture)
        r.picture = opening.picture;
    return true;
}

// The engine's road: the opened picture through the pipeline, in the engine's turn.
void recognise(PictureOpening &opening, EngineHolder &engine, bool layout, const std::string &strategy,
               const TaskStop &stop, const TurnNews &turnNews, TaskResult &r)
{
    PipelineOptions options;
    EngineHolder::TurnWait wait;
    // The stop flag also ends the wait for the engine's turn, so closing the window never waits on
    // an engine that is busy elsewhere.
    if (stop)
        wait.stop = [stop] { return stop->load(); };
    wait.news = turnNews;
    options.recognize = engineRecognizer(engine, std::move(wait));
    options.layout = layout;
    options.strategy = strategy;
    OnePageSink sink;
    runPipeline(opening, options, sink);
    const std::string failure = sink.failureText();
    // On a pipeline failure ok stays false and blocks stay empty.
    if (!failure.empty()) {
        r.error = QString::fromStdString(failure);
        return;
    }
    // A layout failure is only logged: the blocks are kept as the layout step left them, and the
    // result still counts as ok.
    if (!sink.page.layoutError.empty())
        qWarning("[mainwindow] layout failed: %s", sink.page.layoutError.c_str());
    r.blocks = std::move(sink.page.blocks);
    r.ok = true;
}

}  // namespace

TaskResult runPlainTask(const PlainTaskInput &input, const std::shared_ptr<EngineHolder> &engine,
                        const CustomApiCall &customApi)
{
    try {
        TaskResult r;
        // The custom road needs both custom and imageCapable; otherwise the engine road is taken,
        // and only that road needs an engine.
        const bool customRoad = input.custom && input.imageCapable;
        if (!customRoad && !engine)
            return failed(QStringLiteral("OCR engine not ready"));
        PictureOpening opening;
        if (!open(input.source, input.stop, opening, r))
            return r;
        if (customRoad) {
            // The service is sent what the engine would read: transparency shows as white.
            const QByteArray png = imageToPng(engineInput(opening.picture).image());
            // The decoded picture is released once its PNG exists, so it is not kept in memory
            // while the service replies.
            opening.picture = QImage();
            QString error;
            // With no customApi and no error text, this ends as "empty reply".
            const QString reply = customApi ? customApi(input.api, png, &error) : QString();
            if (reply.isEmpty()) {
                r.error = error.isEmpty() ? QStringLiteral("empty reply") : error;
                return r;
            }
            r.ok = true;
            OcrBlock block;
            // The whole reply becomes one block that ends in a newline and has score 1.
            block.text = reply.toStdString();
            block.end = "\n";
            block.score = 1.0f;
            r.blocks.push_back(std::move(block));
            return r;
        }
        // A table capture turns layout off, whatever the layout option says.
        recognise(opening, *engine, input.layout && !input.table, input.strategy, input.stop, input.turnNews, r);
        return r;
    } catch (...) {
        return failed(QString::fromStdString(currentExceptionText()));
    }
}

TaskResult runStructuredTask(const PageSource &source, const std::shared_ptr<EngineHolder> &engine,
                             const TaskStop &stop, const TurnNews &turnNews)
{
    try {
        if (!engine)
            return failed(QStringLiteral("OCR engine not ready"));
        TaskResult r;
        PictureOpening opening;
        if (!open(source, stop, opening, r))
            return r;
        // Field extraction always runs without layout and with an empty strategy.
        recognise(opening, *engine, false, std::string(), stop, turnNews, r);
        return r;
    } catch (...) {
        return failed(QString::fromStdString(currentExceptionText()));
    }
}
