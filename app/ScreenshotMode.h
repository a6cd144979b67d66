#pragma once
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineHolder;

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
ShotEnvironment defaultShotEnvironment();
int runCliShot(bool coords, bool layout, const std::string &strategy, const std::string &region,
               const ShotEnvironment &environment);

// "x,y,w,h" read as the command line promises: each piece as a decimal integer that may have
// leading blanks and a sign and trailing junk ("12px" is 12); a trailing comma adds no piece.
enum class RegionError { None, Format, Count, Values };
struct ParsedRegion {
    RegionError error = RegionError::None;
    std::vector<int> values;  // as read, also on a Count or Values error
};
ParsedRegion parseRegion(const std::string &text);
