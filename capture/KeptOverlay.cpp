#include "capture/KeptOverlay.h"

#include "capture/ScreenClaim.h"
#include "capture/ScreenshotDialog.h"

#include <QTimer>

namespace {

// The window's overlay is shown once it exists as a window of its own, a moment after it is
// given its picture: shown at once, it can come up under the window manager's stacking of the
// window that just hid.
constexpr int kOverlayRaiseMs = 50;

}  // namespace

KeptOverlay::KeptOverlay(ScreenClaim &claim, QObject *parent) : QObject(parent), claim_(claim) {}

KeptOverlay::~KeptOverlay()
{
    // It has no parent: a top-level window of its own.
    delete kept_;
}

ScreenshotDialog *KeptOverlay::overlay()
{
    if (kept_)
        return kept_;
    kept_ = new ScreenshotDialog(QPixmap(), false);
    ScreenshotDialog *kept = kept_;
    kept->setExtractMenu(extractMenu_);
    // Only the open overlay speaks for a capture; the kept one between captures has nothing
    // to say (a close event from outside would otherwise end no capture at all).
    connect(kept, &ScreenshotDialog::closed, this, [this, kept](const QPixmap &image) {
        if (claim_.overlay() != kept)
            return;
        claim_.setOverlay(nullptr);
        // Once it has finished closing (this runs inside its closed signal), it lets the
        // picture go: the grab's memory carries the next one.
        QTimer::singleShot(0, kept, [kept] {
            kept->hide();
            kept->reset(QPixmap(), kept->isFreeForm());
        });
        emit closed(image);
    });
    connect(kept, &ScreenshotDialog::stickerRequested, this, [this, kept](const QPixmap &image) {
        if (claim_.overlay() == kept)
            emit stickerRequested(image);
    });
    connect(kept, &ScreenshotDialog::structuredRequested, this,
            [this, kept](const QPixmap &image, const QString &type) {
                if (claim_.overlay() == kept)
                    emit structuredRequested(image, type);
            });
    return kept;
}

void KeptOverlay::ready()
{
    if (!claim_.overlay())
        overlay()->readyBackingStore();
}

void KeptOverlay::setExtractMenu(const QList<QPair<QString, QString>> &entries)
{
    extractMenu_ = entries;
    if (kept_)
        kept_->setExtractMenu(entries);
}

void KeptOverlay::open(const QPixmap &screen, bool freeForm)
{
    ScreenshotDialog *kept = overlay();
    kept->reset(screen, freeForm);
    claim_.setOverlay(kept);
    QTimer::singleShot(kOverlayRaiseMs, this, &KeptOverlay::raise);
}

void KeptOverlay::raise()
{
    if (kept_ && claim_.overlay() == kept_)
        kept_->showOnScreen();
}
