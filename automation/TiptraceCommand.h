#pragma once
#include <string>
#include <vector>

class EngineHolder;
class EngineStart;
class TiptraceSession;
struct TiptracePicture;

// The automation mode on the command line: one action on the recognised screen (or image),
// one JSON document {"success","data","message"} on standard output, "[tiptrace] " lines on
// standard error. engine: created by the caller, borrowed. arguments: UTF-8, after the program
// name. Returns the exit code: 0 the action was done (or help was asked for), 1 otherwise.
// picture: what the command's arguments ask for, taken already (takeTiptracePicture); null to
// take it here.
int tiptraceMain(EngineHolder *engine, const std::vector<std::string> &arguments,
                 TiptracePicture *picture = nullptr);

// The command as the program runs it, with the engine that start is making: the picture is
// read or grabbed while the engine gets ready, then the engine is taken and the command runs
// as tiptraceMain. An engine that cannot be made ends the run with exit code 4.
int runTiptraceCommand(EngineStart *start, const std::vector<std::string> &arguments);

std::string tiptraceHelpText();

void printTiptraceResult(bool success, const std::string &data, const std::string &message);
void printTiptraceList(const TiptraceSession &session);
void printTiptraceHelp(bool toStandardError = false);
