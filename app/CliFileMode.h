#pragma once
#include <string>
#include <vector>

class EngineStart;

// The exit codes of "--cli". They are the user's to rely on: their numbers never change.
namespace CliExit {
enum Code : int {
    Done = 0,
    // An input failed or was skipped, none was found or given, or standard output no longer
    // takes the results (the run then ends early).
    Failed = 1,
    EngineFailed = 2,
    // Plus the signal's number, when SIGTERM, SIGINT or SIGHUP stopped the run before its end
    // (between files, between the pages of a PDF, or while a picture is decoded): what a shell
    // reports for a process the signal ended.
    StoppedBySignal = 128,
};
}  // namespace CliExit

// File recognition on the command line: one JSON document per image or PDF page on standard
// output, "[cli] " progress lines on standard error. Return a CliExit code. Paths are in the
// form shownFileName writes
// (platform/FileNames.h). The engine is the one start has under way, when it has one
// (EngineHolder::init).

int runCliFile(const std::string &path, bool coords, bool layout, const std::string &strategy, bool pdf,
               EngineStart *start = nullptr);
int runCliFiles(const std::vector<std::string> &paths, bool coords, bool layout, const std::string &strategy, bool pdf,
                EngineStart *start = nullptr);
