#pragma once
#include "automation/TiptraceArgs.h"
#include "automation/TiptraceText.h"

#include <string>

// What the automation does to the desktop: pointer input and the clipboard. Both report
// whether the system really took the input or the text; never a silent success.

// The pointer action of a click, double, right or move command.
MouseAction mouseAction(TiptraceAction action);

// Places the pointer at (x, y), screen coordinates, and sends the action's button events in
// one batch. False (with *error) when there is no display, no XTest, or the server refused.
bool sendMouseAction(MouseAction action, int x, int y, std::string *error = nullptr);

enum class ClipboardHolding {
    // The process is about to exit (the command line): a helper process keeps the text.
    AfterExit,
    // The process keeps running its event loop (the HTTP service) and serves pastes itself.
    WhileRunning,
};

// Puts UTF-8 text on the clipboard. False (with *error) when the text cannot be made available
// to other programs, e.g. without an X11 display.
bool copyTextToClipboard(const std::string &text, ClipboardHolding holding = ClipboardHolding::AfterExit,
                         std::string *error = nullptr);
