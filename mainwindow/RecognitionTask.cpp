/*
 * Runs the recognition bodies the window starts off the GUI thread and turns each outcome into a
 * TaskResult. The plain task either sends the picture as PNG to the custom AI service and wraps
 * the whole reply in one block, or runs the engine and may apply a layout. The structured task
 * only runs the engine. Both catch every exception, so a failure reaches the caller as a result
 * with ok false and a logged reason.
 */
#include "mainwindow/RecognitionTask.h"

#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "features/AiServiceClient.h"
#include "layout/Layout.h"

#include <exception>

namespace {

// Builds a result with ok left false and no blocks, so the caller sees only the reason.
TaskResult failed(const QString &why)
{
    TaskResult r;
    r.error = why;
    return r;
}

} // namespace

TaskResult runPlainTask(const PlainTaskInput &input, const std::shared_ptr<EngineHolder> &engine,
                        const CustomApiCall &customApi)
{
    try {
        // The service path is taken only when custom mode is on and the service accepts images;
        // otherwise the engine runs, and with no engine the task fails.
        if (input.custom && input.imageCapable) {
            // The service is sent what the engine would read: transparency shows as white.
            const QByteArray png = imageToPng(engineInput(input.picture).image());
            QString error;
            // With no callback the reply is empty, which fails as "empty reply" unless the
            // callback wrote an error.
            const QString reply = customApi ? customApi(input.api, png, &error) : QString();
            if (reply.isEmpty())
                return failed(error.isEmpty() ? QStringLiteral("empty reply") : error);
            TaskResult r;
            r.ok = true;
            OcrBlock block;
            block.text = reply.toStdString();
            block.end = "\n";
            block.score = 1.0f;
            r.blocks.push_back(std::move(block));
            return r;
        }
        if (!engine)
            return failed(QStringLiteral("OCR engine not ready"));
        TaskResult r;
        const EngineInput pixels = engineInput(input.picture);
        r.blocks = engine->recognize(pixels.pixels());
        // Table captures skip layout here because the caller builds a grid from the raw blocks; an
        // empty block list has nothing to arrange.
        if (input.layout && !input.table && !r.blocks.empty())
            applyLayout(r.blocks, input.strategy);
        r.ok = true;
        return r;
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    } catch (...) {
        return failed(QStringLiteral("unknown error"));
    }
}

TaskResult runStructuredTask(const QImage &picture, const std::shared_ptr<EngineHolder> &engine)
{
    try {
        if (!engine)
            return failed(QStringLiteral("OCR engine not ready"));
        TaskResult r;
        const EngineInput pixels = engineInput(picture);
        r.blocks = engine->recognize(pixels.pixels());
        r.ok = true;
        return r;
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    } catch (...) {
        return failed(QStringLiteral("unknown error"));
    }
}
