/*
 * Counts the screen as taken while either of two holds exists: an explicit claim, or an overlay
 * open on it. claim refuses instead of stacking.
 */
#include "capture/ScreenClaim.h"

#include "capture/ScreenshotDialog.h"

bool ScreenClaim::claim()
{
    if (taken())
        return false;
    claimed_ = true;
    return true;
}

bool ScreenClaim::taken() const
{
    // open_ is a QPointer, so a destroyed overlay stops holding the screen on its own.
    return claimed_ || open_;
}

ScreenshotDialog *ScreenClaim::overlay() const
{
    return open_;
}

void ScreenClaim::setOverlay(ScreenshotDialog *overlay)
{
    open_ = overlay;
}
