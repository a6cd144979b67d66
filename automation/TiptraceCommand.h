#pragma once
#include <string>
#include <vector>

class EngineHolder;
class TiptraceSession;

// The automation mode on the command line: one action on the recognised screen (or image),
// one JSON document {"success","data","message"} on standard output, "[tiptrace] " lines on
// standard error. engine: created by the caller, borrowed. arguments: UTF-8, after the program
// name. Returns the exit code: 0 the action was done (or help was asked for), 1 otherwise.
int tiptraceMain(EngineHolder *engine, const std::vector<std::string> &arguments);

std::string tiptraceHelpText();

void printTiptraceResult(bool success, const std::string &data, const std::string &message);
void printTiptraceList(const TiptraceSession &session);
void printTiptraceHelp(bool toStandardError = false);
