// "/screenshot": the user marks a region of this machine's screen in the overlay; the region's
// text is the reply.
#include "http/OcrHttpServer.h"

#include "capture/ScreenshotDialog.h"
#include "documents/ImageInput.h"
#include "documents/ResultJson.h"
#include "http/EngineBusy.h"
#include "http/JobControl.h"
#include "http/RecognitionWork.h"
#include "http/RouteHelpers.h"
#include "platform/ScreenGrab.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>

namespace {

// There is one screen: a second overlay over the first would only confuse the user.
bool g_overlayOpen = false;

const QByteArray kJson = "application/json; charset=utf-8";

} // namespace

QPixmap OcrHttpServer::captureScreenshot()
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
    QPointer<ScreenshotDialog> overlay = new ScreenshotDialog(screen, false);
    connect(overlay.data(), &ScreenshotDialog::closed, &loop, [&](QPixmap picture) {
        result = picture;
        loop.quit();
    });
    connect(overlay.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    overlay->showFullScreen();
    overlay->raise();
    overlay->activateWindow();
    loop.exec();
    delete overlay.data();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    g_overlayOpen = false;
    return result;
}

HttpReply OcrHttpServer::routeScreenshot(const RequestOptions &options)
{
    if (g_overlayOpen) {
        HttpReply reply(503, kJson, QByteArray::fromStdString(buildErrorJson("screenshot already in progress")));
        reply.extraHeaders = "Retry-After: 1\r\n";
        return reply;
    }
    const QPixmap picture = captureScreenshot();
    if (picture.isNull())
        return {200, kJson, QByteArray::fromStdString(buildErrorJson("screenshot cancelled"))};
    RecognitionWork recognition(engine_.get(), JobControl::create());
    std::vector<OcrBlock> blocks = recognition.recognizeImage(engineInput(picture.toImage()));
    if (options.layout && !blocks.empty())
        applyLayoutLogged(blocks, options.layoutStrategy, QStringLiteral("screenshot layout failed"));
    const std::string json =
        options.coords || options.layout ? buildFullResultJson(blocks) : buildTextResultJson(blocks);
    return {200, kJson, QByteArray::fromStdString(json)};
}
