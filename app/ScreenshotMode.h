#pragma once
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineHolder;
class EngineStart;

// Screen recognition on the command line ("--shot"): grabs the primary screen, cuts out the
// "--region" rectangle or the one the user marks in the overlay, recognises it and writes one
// JSON document on standard output ("[cli] " progress on standard error).
// Exit codes: 0 done, 1 recognition failed, 2 engine could not start, 3 screen could not be
// grabbed, 4 the user cancelled, 5 bad region.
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
