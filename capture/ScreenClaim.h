#pragma once
#include <QPointer>

class ScreenshotDialog;

// Whether the screen is taken by a capture: there is one screen, and a second overlay over the
// first would only confuse the user, so whoever asks while it is taken is refused. A capture
// holds it from its request (claim) until its overlay or picker has gone; an overlay open on
// the screen holds it too. GUI thread only.
class ScreenClaim {
public:
    bool taken() const;
    // False when it is taken.
    bool claim();
    void release() { claimed_ = false; }

    // The overlay open on the screen, or null; it holds the screen while open.
    ScreenshotDialog *overlay() const;
    void setOverlay(ScreenshotDialog *overlay);

private:
    bool claimed_ = false;
    QPointer<ScreenshotDialog> open_;
};
