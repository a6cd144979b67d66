#pragma once
#include <QPixmap>
#include <QString>

// The capture windows as the capture flow needs them: the main window steps aside while the
// screen is grabbed and comes back after; the selection overlay and the window picker open
// over the screen and answer through the capture flow; a picture can be pinned as a sticker.
// NullCaptureSurface opens nothing (a controller without a view).
class CaptureSurface {
public:
    virtual ~CaptureSurface() = default;

    virtual void hideForCapture() = 0;
    virtual void returnFromCapture(bool activate) = 0;
    virtual void openCaptureOverlay(const QPixmap &screen, bool freehand) = 0;
    // wholeWindow: the application window under the pointer is picked, else the control.
    virtual void openWidgetPicker(bool wholeWindow) = 0;
    // An overlay or a picker is open.
    virtual bool captureWindowOpen() const = 0;
    // A modal dialog (a question, a box, a file chooser) is open: it holds the user's input,
    // and an overlay opened over it would fight it for the screen.
    virtual bool modalDialogOpen() const = 0;
    virtual void showSticker(const QPixmap &image) = 0;
};

class NullCaptureSurface : public CaptureSurface {
public:
    void hideForCapture() override {}
    void returnFromCapture(bool) override {}
    void openCaptureOverlay(const QPixmap &, bool) override {}
    void openWidgetPicker(bool) override {}
    bool captureWindowOpen() const override { return false; }
    bool modalDialogOpen() const override { return false; }
    void showSticker(const QPixmap &) override {}
};
