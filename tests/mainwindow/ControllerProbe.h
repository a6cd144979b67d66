#pragma once
// The controller's waits, shortened or lengthened by tests: the controller declares this
// class its friend and nothing more.
#include "mainwindow/controller/WindowController.h"

class ControllerProbe {
public:
    explicit ControllerProbe(WindowController &controller) : c_(controller) {}

    // How long teardown waits for work still using the engine.
    void setTeardownWait(int ms) const { c_.teardownWaitMs_ = ms; }
    // How long a recognition may take before the window is given back.
    void setWatchdogInterval(int ms) const { c_.recognition_.watchdogMs_ = ms; }

private:
    WindowController &c_;
};
