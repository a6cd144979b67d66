#include "capture/OverlaySelection.h"

#include "capture/ScreenClaim.h"
#include "capture/ScreenshotDialog.h"

#include <QEventLoop>
#include <QGuiApplication>

QPixmap selectInOverlay(const QPixmap &screen, ScreenClaim &claim, bool *refused,
                        const QList<QPair<QString, QString>> &extractMenu)
{
    if (refused)
        *refused = claim.taken();
    if (claim.taken())
        return QPixmap();
    // The overlay may be the only window of the process (the command line, the service mode,
    // or the main window hidden in the tray): its closing must not end the application.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QPixmap selected;
    bool finished = false;
    {
        ScreenshotDialog overlay(screen, false);
        overlay.setExtractMenu(extractMenu);
        claim.setOverlay(&overlay);
        QEventLoop loop;
        QObject::connect(
            &overlay, &ScreenshotDialog::closed, &loop,
            [&](QPixmap picture) {
                selected = picture;
                finished = true;
                loop.quit();
            },
            Qt::DirectConnection);
        overlay.showOnScreen();
        if (!finished)
            loop.exec();
        claim.setOverlay(nullptr);
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    return selected;
}
