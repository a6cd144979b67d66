#pragma once
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>

class AttachedView;
class BackgroundWork;
class CaptureService;
class JobGate;
class RecognitionRunner;
class ResultPresenter;
class WindowSettings;
struct WindowParts;

// Getting a picture from the screen and handing it on, as one capture at a time:
//
//   Idle --request--> WindowLeaving --(kWindowLeavingMs)--> by mode:
//       Full: Grabbing --grabbed--> recognised                                      --> Idle
//       Window, Widget: PickerOpen --picked--> PickerLeaving --(kPickerLeavingMs)-->
//                               Grabbing --grabbed--> the picked window recognised     --> Idle
//                           PickerOpen --cancelled-------------------------------------> Idle
//       Rect, Free: Grabbing --grabbed--> OverlayOpen --closed (a region, or none)--> Idle
//       a grab that fails ends the capture with a notice                              --> Idle
//
// The screen is read off the GUI thread (Grabbing), so the window's thread never waits for
// the X server's pixels, however large the screen.
//
// A request is for text, a table or a document type's fields; it lasts until its capture
// ends, and holds the screen (CaptureService) that long: any other request meanwhile, from
// the window or from the HTTP service's "/screenshot", is turned away (two overlays would
// fight over the screen).
// A request that could not end in a recognition is refused at once, with a notice, before the
// window steps aside: while the window's job runs (a picture, a PDF, a batch), or while a modal
// dialog is open.
// The extraction road from a picture file is here too, as is pinning the last picture.
class CaptureFlow : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, WindowLeaving, Grabbing, OverlayOpen, PickerOpen, PickerLeaving };
    enum class Purpose { Text, Table, Extraction };
    // Rect and Free select on the overlay (a rectangle, a free-form region); Full takes the
    // whole screen; Window and Widget pick the window, or the control inside it, under the
    // pointer.
    enum class Mode { Rect, Free, Full, Window, Widget };

    // The window is hidden before the screen is grabbed: the window manager unmaps it and the
    // screen behind it is repainted within this time, so the grab shows what the user saw,
    // not the window that asked for it.
    static constexpr int kWindowLeavingMs = 300;
    // The picker covered the whole screen: the X server needs this moment to repaint what was
    // under it before the picked window can be grabbed.
    static constexpr int kPickerLeavingMs = 150;

    CaptureFlow(const WindowParts &parts, RecognitionRunner &recognition, CaptureService &screen,
                QObject *parent = nullptr);

    // What a request during a modal dialog is told.
    static QString modalDialogText() { return QStringLiteral("请先关闭打开的对话框，再截图"); }

    State state() const { return state_; }
    // What the capture under way is for; Text with no document type when idle.
    Purpose purpose() const { return purpose_; }
    QString docType() const { return docType_; }
    // The screen is taken by a capture (this window's or another front end's), or a capture
    // window or a modal dialog is open.
    bool inProgress() const;
    // The mode of the screenshot button and the text hotkey.
    Mode captureMode() const { return Mode::Rect; }

    void startScreenshot(Mode mode);
    void startTableScreenshot();
    void extractionScreenshot(const QString &docType);
    // Extraction from a picture file the user picks.
    void openImageForExtraction(const QString &docType);
    // The sticker of the last picture recognised.
    void pinLastImage();

    // The answers of the capture windows.
    void overlayClosed(const QPixmap &image);
    void extractionRequested(const QPixmap &image, const QString &docType);
    void widgetSelected(const QRect &rect);
    void widgetPickerCancelled();

private:
    bool request(Purpose purpose, const QString &docType, Mode mode);
    void windowLeft(Mode mode);
    void screenGrabbed(Mode mode, const QPixmap &screen, const QString &error);
    void pickerLeft(const QRect &rect);
    void pickedScreenGrabbed(const QRect &rect, const QPixmap &screen, const QString &error);
    // Readies the memory of the grab to come on the pool, while the window or the picker
    // leaves the screen.
    void prepareGrab();
    // Reads the primary screen on the pool; then runs on the GUI thread with the picture, or a
    // null one and why, unless the flow has gone meanwhile.
    void grabScreen(std::function<void(const QPixmap &screen, const QString &error)> then);
    // Back to Idle: the request is over and lets the screen go.
    void endRequest();
    // Back to Idle, and the window returns.
    void finish(bool activate);
    // The captured region goes where the request asked.
    void recognise(const QPixmap &image, Purpose purpose, const QString &docType);
    void warnNoEngine();

    const WindowSettings &settings_;
    BackgroundWork &work_;
    const JobGate &job_;
    RecognitionRunner &recognition_;
    ResultPresenter &results_;
    const AttachedView &view_;
    CaptureService &screen_;
    State state_ = State::Idle;
    Purpose purpose_ = Purpose::Text;
    QString docType_;
};
