#pragma once
// The controller's waits, shortened or lengthened by tests: the controller declares this
// class its friend and nothing more.
#include "mainwindow/controller/WindowController.h"
#include "mainwindow/recognition/RecognitionRunner.h"

#include <QTimer>

class ControllerProbe {
public:
    explicit ControllerProbe(WindowController &controller) : c_(controller) {}

    // How long teardown waits for work still using the engine.
    void setTeardownWait(int ms) const { c_.teardownWaitMs_ = ms; }
    // How long a recognition may take before the window is given back.
    void setWatchdogInterval(int ms) const { c_.recognition_.watchdogMs_ = ms; }
    // The recognition's watchdog is counting (it is held while the recognition waits for the
    // engine).
    bool watchdogRunning() const { return c_.recognition_.watchdog_ && c_.recognition_.watchdog_->isActive(); }

private:
    WindowController &c_;
};
