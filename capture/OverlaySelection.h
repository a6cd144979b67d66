#pragma once
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QString>

class ScreenClaim;

// The selection overlay over screen, run to its end on this thread in a local event loop while
// the rest of the program goes on (the command line's "--shot", the service's "/screenshot"):
// the marked region, or a null pixmap when the user cancelled or handed the region on
// (sticker, extraction). The overlay holds claim while it is open; a null pixmap with *refused
// set when the screen was taken already. Its extraction menu holds extractMenu
// (ScreenshotDialog::setExtractMenu). GUI thread only.
QPixmap selectInOverlay(const QPixmap &screen, ScreenClaim &claim, bool *refused = nullptr,
                        const QList<QPair<QString, QString>> &extractMenu = {});
