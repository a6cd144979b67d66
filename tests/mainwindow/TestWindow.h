#pragma once
// A main window together with the controller it is given, brought up as the program brings
// them up: the controller first, the window over it; the window goes first.
#include "MainWindowProbe.h"
#include "mainwindow/controller/WindowController.h"
#include "mainwindow/view/CaptureWindows.h"
#include "mainwindow/view/MainWindow.h"

#include <memory>
#include <utility>

class HeldController {
protected:
    explicit HeldController(WindowController::EngineStarter starter)
        : held(std::make_unique<WindowController>(std::move(starter)))
    {}
    std::unique_ptr<WindowController> held;
};

class TestWindow : private HeldController, public MainWindow {
public:
    using EngineStarter = WindowController::EngineStarter;
    // The default starter makes the embedded engine; tests hand in fake engines.
    explicit TestWindow(EngineStarter starter = EngineStarter()) : HeldController(std::move(starter)), MainWindow(*held)
    {}

    // The controller the window was given.
    WindowController *controller() const { return held.get(); }
    // The window's widgets and status texts.
    MainWindowProbe probe() { return MainWindowProbe(*this); }
};

// Options changed as the settings dialog changes them: an edited copy takes their place.
template <class Edit>
void changeOptions(WindowController *controller, Edit edit)
{
    WindowOptions options = controller->settings().options();
    edit(options);
    controller->settings().replace(options);
}
