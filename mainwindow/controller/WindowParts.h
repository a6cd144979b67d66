#pragma once
#include "mainwindow/prompts/WindowPrompts.h"

class BackgroundWork;
class JobGate;
class ResultPresenter;
class WindowSettings;

// What every job of the window works with, owned by the controller and handed to the parts
// that start jobs: the options, the engine and the way off the GUI thread, the one job at a
// time, what the window shows (the status and the results), and what the user is asked.
struct WindowParts {
    const WindowSettings &settings;
    BackgroundWork &work;
    JobGate &job;
    ResultPresenter &results;
    const AttachedView &view;

    // The questions and boxes of the view attached now.
    WindowPrompts &prompts() const { return view.prompts(); }
};
