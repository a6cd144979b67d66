#include "mainwindow/RecognitionTask.h"

#include "engine/EngineHolder.h"
#include "features/AiServiceClient.h"
#include "layout/Layout.h"

#include <QBuffer>
#include <QPainter>

#include <exception>

PreparedImage prepareImage(const QPixmap &image, bool withPng)
{
    QPixmap flat = image;
    if (image.hasAlphaChannel()) {
        flat = QPixmap(image.size());
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawPixmap(0, 0, image);
    }
    PreparedImage out;
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        flat.save(&buffer, "BMP");
    }
    out.bmp.assign(bmp.constBegin(), bmp.constEnd());
    if (withPng) {
        QBuffer buffer(&out.png);
        buffer.open(QIODevice::WriteOnly);
        flat.save(&buffer, "PNG");
    }
    return out;
}

namespace {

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
        if (input.custom && input.imageCapable) {
            QString error;
            const QString reply = customApi ? customApi(input.api, input.png, &error) : QString();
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
        r.blocks = engine->recognize(input.bmp);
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

TaskResult runStructuredTask(const std::vector<unsigned char> &bmp,
                             const std::shared_ptr<EngineHolder> &engine)
{
    try {
        if (!engine)
            return failed(QStringLiteral("OCR engine not ready"));
        TaskResult r;
        r.blocks = engine->recognize(bmp);
        r.ok = true;
        return r;
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    } catch (...) {
        return failed(QStringLiteral("unknown error"));
    }
}
