#pragma once
#include <string>
#include <vector>

class EngineHolder;

// File recognition on the command line: one JSON document per image or PDF page on standard
// output, "[cli] " progress lines on standard error. Return the process exit code:
// 0 all recognised, 1 something failed, 2 the engine could not start.

int runCliFile(const std::string &path, bool coords, bool layout, const std::string &strategy, bool pdf);
int runCliFiles(const std::vector<std::string> &paths, bool coords, bool layout, const std::string &strategy,
                bool pdf);
// inputs: every input of the run, so a searchable PDF is never written over one of them.
int runCliPdf(EngineHolder &engine, const std::string &path, bool coords, bool layout, const std::string &strategy,
              bool pdf, const std::vector<std::string> &inputs = {});
