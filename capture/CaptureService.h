#pragma once
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class QScreen;
class QThread;
class ScreenshotDialog;

// A region of the primary screen as grabbed, before it is recognised.
struct ScreenPicture {
    QImage picture;        // null when the grab failed
    int originX = 0;       // where the picture's top-left corner lies on the screen
    int originY = 0;
    std::string error;     // why the grab failed
};

// The screen as every front end takes it: the command line's "--shot", the service's
// "/screenshot" and "/tiptrace", the window's captures and text-click. It grabs the primary
// screen or a region of it, runs the selection overlay, and knows whether the screen is taken
// by a capture: there is one screen, and a second overlay over the first would only confuse
// the user, so whoever asks while it is taken is refused. GUI thread only.
//
// One service serves a process's front ends: the window's controller owns one and lends it
// to the HTTP service it runs; the service mode and the command line make their own.
class CaptureService : public QObject {
    Q_OBJECT
public:
    explicit CaptureService(QObject *parent = nullptr);
    ~CaptureService() override;

    // The part of screen that the rectangle x, y, w, h (in the picture's pixels) covers,
    // clipped to it; w or h of 0 or less mean all of it. A rectangle with no pixel on the
    // picture gives a null picture and a reason. The origin is the part's top-left corner in
    // the picture. Computed in 64 bits: a width near INT_MAX must not wrap around.
    static ScreenPicture cutRegion(const QPixmap &screen, qint64 x, qint64 y, qint64 w, qint64 h);
    // The region x, y, w, h of the primary screen, as cutRegion reads it, counted from the
    // screen's top-left corner in device pixels (the screen's own, whatever scaling Qt
    // applies); the origin is where the region lies on the X screen, where XTest places the
    // pointer.
    static ScreenPicture grabRegion(int x, int y, int w, int h);

    // A capture holds the screen, from its request until its overlay or picker has gone.
    bool screenTaken() const;
    // Takes the screen for a capture that shows its windows later (the window steps aside
    // first); false when it is taken. Ended with releaseScreen().
    bool claimScreen();
    void releaseScreen();

    // The overlay over screen, run to its end on this thread in a local event loop while the
    // rest of the program goes on: the marked region, or a null pixmap when the user cancelled
    // or handed the region on (sticker, extraction). A null pixmap with *refused set when the
    // screen was taken.
    QPixmap selectRegion(const QPixmap &screen, bool *refused = nullptr);

    // The window's overlay, for a capture that holds the screen (claimScreen): opened over
    // screen and shown a moment later; its answers come as the signals below. One overlay
    // window serves every such capture (see ScreenshotDialog::reset).
    void openOverlay(const QPixmap &screen, bool freeForm);
    // Makes the kept overlay's window and backing store ahead of its first capture, while the
    // window leaves the screen, where the GUI thread has nothing else to do.
    void readyOverlay();
    // For a program that stays on to capture (the window in the tray): the memory of a capture
    // of the primary screen, the grab's and the overlay's, is made and touched now, off the
    // GUI thread or a strip at a time between its events, and made again for the new size
    // whenever the primary screen changes, so the first capture costs what a later one does.
    // It holds about two pictures of the screen (16 MB at 1920x1080, 66 MB at 3840x2160).
    // Nothing where the screen cannot be grabbed (no X11 display).
    void keepReady();
    // The grab's memory is being readied (keepReady, or the screen changed size): a capture
    // that comes before it is done takes memory of its own.
    bool readyingGrab() const { return readying_ != nullptr; }
    // The overlay open on the screen, or null.
    ScreenshotDialog *overlay() const;

signals:
    // From the window's overlay (openOverlay) only; the screen stays taken until the capture
    // releases it.
    void overlayClosed(const QPixmap &image);
    void stickerRequested(const QPixmap &image);
    void structuredRequested(const QPixmap &image, const QString &docType);

private:
    ScreenshotDialog *keptOverlay();
    void raiseOverlay();
    void followPrimaryScreen(QScreen *screen);
    void readyForScreen();
    void readyGrab();

    bool claimed_ = false;
    QPointer<ScreenshotDialog> open_;
    // The window's overlay, made for its first capture and hidden between captures.
    ScreenshotDialog *kept_ = nullptr;
    bool keepingReady_ = false;
    QPointer<QScreen> followed_;
    // The thread readying the grab's memory, and whether the screen changed meanwhile.
    QThread *readying_ = nullptr;
    bool readyAgain_ = false;
    std::shared_ptr<std::atomic<bool>> stopReadying_ = std::make_shared<std::atomic<bool>>(false);
};
