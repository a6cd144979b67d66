// "/screenshot": the user marks a region of this machine's screen in the overlay; the region's
// text is the reply.
#include "http/OcrHttpServer.h"

#include "capture/ScreenshotDialog.h"
#include "documents/ResultJson.h"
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

OcrHttpServer::RoutePlan OcrHttpServer::planScreenshot(const RequestOptions &options)
{
    if (g_overlayOpen) {
        HttpReply reply(503, kJson, QByteArray::fromStdString(buildErrorJson("screenshot already in progress")));
        reply.extraHeaders = "Retry-After: 1\r\n";
        return {reply, {}};
    }
    // The user marks the region here, on the thread that owns the windows; the region is
    // recognised on the request's worker, so the service and the window go on meanwhile.
    const QPixmap picture = captureScreenshot();
    if (picture.isNull())
        return {{200, kJson, QByteArray::fromStdString(buildErrorJson("screenshot cancelled"))}, {}};
    Work work = [options, image = picture.toImage()](RecognitionWork &recognition) -> HttpReply {
        HttpReply reply = recognition.screenshotRoute(image, options);
        reply.cors = false;
        return reply;
    };
    return {HttpReply(), work};
}
