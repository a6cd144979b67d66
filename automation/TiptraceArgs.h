#pragma once
#include "automation/TiptraceText.h"

#include <string>
#include <vector>

// The automation command's arguments, read without side effects so every combination can be
// checked as a table.

enum class TiptraceAction { None, Get, Click, Double, Right, Move, Check, Pos, PosAll, List };

enum class TiptraceArgsError {
    None,
    UnknownArgument,  // an option word that is neither an action nor a known option
    MissingAction,
    BadOccurrence,  // "-n" missing its value or not a number
    BadRegion,      // "-r" missing its value or not a region (capture/ScreenRegion.h)
    EmptyText,      // a searching action without the text to search
};

struct TiptraceArgs {
    TiptraceAction action = TiptraceAction::None;
    std::string text;
    int occurrence = 1;
    ClickLocation location = ClickLocation::Center;
    std::string region;
    bool hasRegion = false;
    int regionX = 0, regionY = 0, regionW = 0, regionH = 0;
    std::string output;
    std::string image;
    bool help = false;

    // The first problem found, and the argument it is about.
    TiptraceArgsError error = TiptraceArgsError::None;
    std::string offending;
    std::string reason;  // BadRegion: why the region was refused
    // Plain words that belong to no option (e.g. the second word of an unquoted text).
    std::vector<std::string> ignored;
};

// "get", "click", ... as the JSON answers and the HTTP route name them; "" for None.
const char *tiptraceActionName(TiptraceAction action);
TiptraceAction tiptraceActionFromName(const std::string &name);
// Whether the action searches for a text (and so needs one).
bool tiptraceActionTakesText(TiptraceAction action);

// Reads the arguments after the program name ("--tt"/"-tt" skipped). The last action wins; an
// option that takes a value takes the next argument whatever it looks like.
TiptraceArgs parseTiptraceArgs(const std::vector<std::string> &args);
