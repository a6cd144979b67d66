#pragma once
#include "mainwindow/prompts/CaptureSurface.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class CaptureFlow;
class QWidget;
class ScreenshotDialog;
class WidgetPicker;

// The capture windows on screen for the capture flow: the main window steps aside and comes
// back where it was, the selection overlay and the window picker open over the screen and
// hand their answers to the capture flow, and a picture is pinned as a sticker.
class CaptureWindows : public QObject, public CaptureSurface {
    Q_OBJECT
public:
    CaptureWindows(QWidget *window, CaptureFlow &flow);
    ~CaptureWindows() override;

    ScreenshotDialog *overlay() const { return overlay_; }
    WidgetPicker *picker() const { return picker_; }

    void hideForCapture() override;
    void returnFromCapture(bool activate) override;
    void openCaptureOverlay(const QPixmap &screen, bool freehand) override;
    void openWidgetPicker(bool wholeWindow) override;
    bool captureWindowOpen() const override;
    bool modalDialogOpen() const override;
    void showSticker(const QPixmap &image) override;

    // The answers of the capture windows (also the main window's slots of the same meaning).
    void overlayClosed(const QPixmap &image);
    void widgetSelected(const QRect &rect);
    void widgetPickerCancelled();

private:
    void raiseOverlay();
    ScreenshotDialog *keptOverlay();

    QWidget *window_;
    CaptureFlow &flow_;
    // The open overlay, or null. It is keptOverlay_ itself: one overlay window serves every
    // capture (see ScreenshotDialog::reset), made while the window leaves for the first and
    // hidden between captures.
    ScreenshotDialog *overlay_ = nullptr;
    ScreenshotDialog *keptOverlay_ = nullptr;
    WidgetPicker *picker_ = nullptr;
    // Where the window stood when a capture hid it; see returnFromCapture.
    QPoint position_;
    bool hidVisibleWindow_ = false;
};
