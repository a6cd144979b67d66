#pragma once
#include <string>
#include <vector>

class EngineStart;

// File recognition on the command line: one JSON document per image or PDF page on standard
// output, "[cli] " progress lines on standard error. Return the process exit code:
// 0 all recognised, 1 something failed (standard output that no longer takes the results
// included: the run then ends early), 2 the engine could not start, 128 + the signal's
// number when SIGTERM, SIGINT or SIGHUP stopped the run before its end (it stops between
// files, and between the pages of a PDF). Paths are in the form shownFileName writes
// (platform/FileNames.h). The engine is the one start has under way, when it has one
// (EngineHolder::init).

int runCliFile(const std::string &path, bool coords, bool layout, const std::string &strategy, bool pdf,
               EngineStart *start = nullptr);
int runCliFiles(const std::vector<std::string> &paths, bool coords, bool layout, const std::string &strategy,
                bool pdf, EngineStart *start = nullptr);
