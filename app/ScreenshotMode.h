#pragma once
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineHolder;
class EngineStart;

// The exit codes of "--shot"; its error document on standard output carries the same number as
// its "code". They are the user's to rely on: their numbers never change.
namespace ShotExit {
enum Code : int {
    Done = 0,
    RecognitionFailed = 1,
    EngineFailed = 2,
    NoScreen = 3,   // the screen could not be grabbed
    Cancelled = 4,  // the user cancelled the overlay
    BadRegion = 5,
};
}  // namespace ShotExit

// Screen recognition on the command line ("--shot"): grabs the primary screen, cuts out the
// "--region" rectangle or the one the user marks in the overlay, recognises it and writes one
// JSON document on standard output ("[cli] " progress on standard error). Returns a ShotExit
// code.
int runCliShot(bool coords, bool layout, const std::string &strategy, const std::string &region);

// What the mode takes from outside, so tests can give it a picture and an engine of their own.
struct ShotEnvironment {
    // A null picture means the grab failed; *error then says why.
    std::function<QPixmap(QString *error)> grabScreen;
    // An initialised engine, or nullptr when it could not start (after its own message).
    std::function<std::unique_ptr<EngineHolder>()> startEngine;
};
// The screen and an engine of our own: the one start has under way, when it has one.
ShotEnvironment defaultShotEnvironment(EngineStart *start = nullptr);
int runCliShot(bool coords, bool layout, const std::string &strategy, const std::string &region,
               const ShotEnvironment &environment);

// The region is read by parseRegion (capture/ScreenRegion.h).
#include "capture/ScreenRegion.h"
