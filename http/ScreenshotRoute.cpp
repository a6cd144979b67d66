#include "http/ScreenshotRoute.h"

#include "capture/ScreenshotDialog.h"
#include "documents/ResultJson.h"
#include "http/RecognitionWork.h"
#include "http/RouteHelpers.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/ResultDocuments.h"
#include "platform/ScreenGrab.h"

#include <QEventLoop>
#include <QGuiApplication>

#include <memory>

namespace {

// There is one screen: a second overlay over the first would only confuse the user.
bool g_overlayOpen = false;

const QByteArray kJson = "application/json; charset=utf-8";

HttpReply recognizeRegion(RecognitionWork &work, const QImage &picture, const RequestOptions &o)
{
    OnePageSink sink;
    runPipeline(PageSource::decoded(picture), work.pipelineOptions(o.layout, o.layoutStrategy), sink);
    work.throwIfCancelled();
    // What cannot be recognised here is the server's failure, answered as such.
    const std::string failure = sink.failureText();
    if (!failure.empty())
        throw std::runtime_error(failure);
    logLayoutFailure(sink.page, QStringLiteral("screenshot layout failed"));
    const std::vector<OcrBlock> &blocks = sink.page.blocks;
    const std::string json = ResultDocuments::forOptions(o.coords, o.layout).page(blocks);
    return {200, kJson, QByteArray::fromStdString(json)};
}

} // namespace

QPixmap captureScreenshot()
{
    QString why;
    const QPixmap screen = ScreenGrab::grabPrimaryScreen(&why);
    if (screen.isNull()) {
        qWarning("[http] screenshot: %s", qPrintable(why));
        return QPixmap();
    }
    g_overlayOpen = true;
    // The overlay may be the only window of the process (the service mode, or the main window
    // hidden in the tray): its closing must not end the application.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QPixmap result;
    QEventLoop loop;
    {
        // The overlay has no parent (it covers the screen, not a window of ours) and lives
        // exactly as long as the loop that waits for it.
        const auto overlay = std::make_unique<ScreenshotDialog>(screen, false);
        QObject::connect(overlay.get(), &ScreenshotDialog::closed, &loop, [&](QPixmap picture) {
            result = picture;
            loop.quit();
        });
        overlay->showFullScreen();
        overlay->raise();
        overlay->activateWindow();
        loop.exec();
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    g_overlayOpen = false;
    return result;
}

RouteAnswer screenshotRoute(const RequestOptions &options)
{
    if (g_overlayOpen) {
        HttpReply reply(503, kJson, QByteArray::fromStdString(buildErrorJson("screenshot already in progress")));
        reply.extraHeaders = "Retry-After: 1\r\n";
        return reply;
    }
    const QPixmap picture = captureScreenshot();
    if (picture.isNull())
        return HttpReply(200, kJson, QByteArray::fromStdString(buildErrorJson("screenshot cancelled")));
    return RouteAnswer::later([options, image = picture.toImage()](RecognitionWork &work) {
        return recognizeRegion(work, image, options);
    });
}
