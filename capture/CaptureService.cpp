/*
 * Passes the kept overlay's answers on as this service's own signals, and lets the grab's warm-up
 * ready the kept overlay each time the primary screen can be grabbed; a blocking selection goes
 * through selectInOverlay with the service's claim and menu.
 */
#include "capture/CaptureService.h"

#include "capture/OverlaySelection.h"

CaptureService::CaptureService(QObject *parent) : QObject(parent)
{
    connect(&overlay_, &KeptOverlay::closed, this, &CaptureService::overlayClosed);
    connect(&overlay_, &KeptOverlay::stickerRequested, this, &CaptureService::stickerRequested);
    connect(&overlay_, &KeptOverlay::structuredRequested, this, &CaptureService::structuredRequested);
    connect(&warmUp_, &GrabWarmUp::screenReady, &overlay_, &KeptOverlay::ready);
}

QPixmap CaptureService::selectRegion(const QPixmap &screen, bool *refused)
{
    return selectInOverlay(screen, claim_, refused, extractMenu_);
}

void CaptureService::setExtractMenu(const QList<QPair<QString, QString>> &entries)
{
    // Kept here as well because selectRegion makes a fresh overlay on each call and hands it this
    // copy.
    extractMenu_ = entries;
    overlay_.setExtractMenu(entries);
}
