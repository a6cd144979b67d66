#pragma once
#include "mainwindow/prompts/CaptureSurface.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class CaptureFlow;
class CaptureService;
class QWidget;
class ScreenshotDialog;
class WidgetPicker;

// The capture windows on screen for the capture flow: the main window steps aside and comes
// back where it was, the selection overlay (the capture service's) and the window picker open
// over the screen and hand their answers to the capture flow, and a picture is pinned as a
// sticker.
class CaptureWindows : public QObject, public CaptureSurface {
    Q_OBJECT
public:
    CaptureWindows(QWidget *window, CaptureFlow &flow, CaptureService &screen);
    ~CaptureWindows() override;

    // The overlay open on the screen, whoever opened it, or null.
    ScreenshotDialog *overlay() const;
    WidgetPicker *picker() const { return picker_; }

    void hideForCapture() override;
    void returnFromCapture(bool activate) override;
    void openCaptureOverlay(const QPixmap &screen, bool freehand) override;
    void openWidgetPicker(bool wholeWindow) override;
    bool captureWindowOpen() const override;
    bool modalDialogOpen() const override;
    void showSticker(const QPixmap &image) override;

    // The answers of the picker.
    void widgetSelected(const QRect &rect);
    void widgetPickerCancelled();

private:
    QWidget *window_;
    CaptureFlow &flow_;
    CaptureService &screen_;
    WidgetPicker *picker_ = nullptr;
    // Where the window stood when a capture hid it; see returnFromCapture.
    QPoint position_;
    bool hidVisibleWindow_ = false;
};
