#pragma once
#include "platform/BackgroundTask.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class QScreen;

// For a program that stays on to capture (the window in the tray): the memory of a grab of the
// primary screen is made and touched now, off the GUI thread, and made again for the new size
// whenever the primary screen changes, so the first capture costs what a later one does.
// Nothing where the screen cannot be grabbed (no X11 display). GUI thread only.
class GrabWarmUp : public QObject {
    Q_OBJECT
public:
    explicit GrabWarmUp(QObject *parent = nullptr);
    ~GrabWarmUp() override;

    // Starts following the primary screen; once is enough.
    void start();
    // The grab's memory is being readied: a capture that comes before it is done takes memory
    // of its own.
    bool readying() const { return readying_.pending(); }

signals:
    // The primary screen can be grabbed, at the size it has now (at the start and after each
    // change): whatever else is readied for a capture may follow it.
    void screenReady();

private:
    void follow(QScreen *screen);
    void readyForScreen();
    void readyGrab();

    bool started_ = false;
    QPointer<QScreen> followed_;
    // The readying of the grab's memory, and whether the screen changed meanwhile.
    BackgroundTask readying_;
    bool readyAgain_ = false;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};
