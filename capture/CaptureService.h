#pragma once
#include "capture/GrabWarmUp.h"
#include "capture/KeptOverlay.h"
#include "capture/RegionGrab.h"
#include "capture/ScreenClaim.h"

#include <QObject>
#include <QPixmap>
#include <QString>

class ScreenshotDialog;

// The screen as every front end takes it: the command line's "--shot", the service's
// "/screenshot" and "/tiptrace", the window's captures and text-click. It wires the objects
// that do each part (the claim on the screen, the overlay run to its end, the window's kept
// overlay, the grab's warm-up); grabbing and cutting a region are RegionGrab's functions.
// GUI thread only.
//
// One service serves a process's front ends: the window's controller owns one and lends it
// to the HTTP service it runs; the service mode and the command line make their own.
class CaptureService : public QObject {
    Q_OBJECT
public:
    explicit CaptureService(QObject *parent = nullptr);

    // A capture holds the screen, from its request until its overlay or picker has gone.
    bool screenTaken() const { return claim_.taken(); }
    // Takes the screen for a capture that shows its windows later (the window steps aside
    // first); false when it is taken. Ended with releaseScreen().
    bool claimScreen() { return claim_.claim(); }
    void releaseScreen() { claim_.release(); }

    // The overlay over screen, run to its end (selectInOverlay); refused while the screen is
    // taken.
    QPixmap selectRegion(const QPixmap &screen, bool *refused = nullptr);
    // The entries of every overlay's extraction menu from now on, (label, document type) in
    // order: the owner knows the document types, the overlays only show them.
    void setExtractMenu(const QList<QPair<QString, QString>> &entries);

    // The window's overlay, for a capture that holds the screen (claimScreen): opened over
    // screen and shown a moment later; its answers come as the signals below.
    void openOverlay(const QPixmap &screen, bool freeForm) { overlay_.open(screen, freeForm); }
    // Makes the kept overlay's window and backing store ahead of its first capture, while the
    // window leaves the screen, where the GUI thread has nothing else to do.
    void readyOverlay() { overlay_.ready(); }
    // For a program that stays on to capture (the window in the tray): the memory of a capture
    // of the primary screen, the grab's (GrabWarmUp) and the overlay's, is made and touched
    // now, off the GUI thread or a strip at a time between its events, and made again for the
    // new size whenever the primary screen changes. It holds about two pictures of the screen
    // (16 MB at 1920x1080, 66 MB at 3840x2160).
    void keepReady() { warmUp_.start(); }
    // The grab's memory is being readied: a capture that comes before it is done takes memory
    // of its own.
    bool readyingGrab() const { return warmUp_.readying(); }
    // The overlay open on the screen, or null.
    ScreenshotDialog *overlay() const { return claim_.overlay(); }

signals:
    // From the window's overlay (openOverlay) only; the screen stays taken until the capture
    // releases it.
    void overlayClosed(const QPixmap &image);
    void stickerRequested(const QPixmap &image);
    void structuredRequested(const QPixmap &image, const QString &docType);

private:
    ScreenClaim claim_;
    QList<QPair<QString, QString>> extractMenu_;
    KeptOverlay overlay_{claim_};
    GrabWarmUp warmUp_;
};
