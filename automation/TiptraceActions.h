#pragma once
#include "automation/TiptraceArgs.h"
#include "automation/TiptraceDesktop.h"

#include <string>

class TiptraceSession;

// The one place that performs an automation action on a recognised session, for the command
// line and the service's "/tiptrace" alike: what is copied, searched, clicked and answered.
// Each front end keeps its own wording of the pointer verbs and its own clipboard holding.

enum class TiptraceFront {
    CommandLine,  // "已单击"; the clipboard is kept after the process exits
    Service,      // "已点击"; the running service serves the clipboard itself
};

struct TiptraceOutcome {
    bool success = false;
    std::string data;
    std::string message;
    // The list action answers with its own document (documents/TiptraceJson.h).
    bool isList = false;
    // What the command line says on standard error after "[tiptrace] " (a copy, a click, or
    // why the desktop refused); empty for nothing to say.
    std::string note;
    // The desktop refused (the clipboard or the pointer): note says why.
    bool desktopFailed = false;
};

struct TiptraceRequest {
    TiptraceAction action = TiptraceAction::None;
    std::string text;
    int occurrence = 1;
    ClickLocation location = ClickLocation::Center;
};

TiptraceOutcome performTiptraceAction(const TiptraceSession &session, const TiptraceRequest &request,
                                      TiptraceFront front);
