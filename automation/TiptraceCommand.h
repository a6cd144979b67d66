#pragma once
#include <string>
#include <vector>

class EngineHolder;
class EngineStart;
class TiptraceSession;
struct TiptracePicture;

// The exit codes of "--tt". They are the user's to rely on: their numbers never change.
namespace TiptraceExit {
enum Code : int {
    Done = 0,     // the action was done, or help was asked for
    NotDone = 1,  // not found, a wrong argument, no picture, the clipboard or the pointer failed
    EngineFailed = 4,
};
}  // namespace TiptraceExit

// The automation mode on the command line: one action on the recognised screen (or image),
// one JSON document {"success","data","message"} on standard output, "[tiptrace] " lines on
// standard error. engine: created by the caller, borrowed. arguments: UTF-8, after the program
// name. Returns TiptraceExit::Done or TiptraceExit::NotDone.
// picture: what the command's arguments ask for, taken already (takeTiptracePicture); null to
// take it here.
int tiptraceMain(EngineHolder *engine, const std::vector<std::string> &arguments, TiptracePicture *picture = nullptr);

// The command as the program runs it, with the engine that start is making: the picture is
// read or grabbed while the engine gets ready, then the engine is taken and the command runs
// as tiptraceMain. An engine that cannot be made ends the run with TiptraceExit::EngineFailed.
int runTiptraceCommand(EngineStart *start, const std::vector<std::string> &arguments);

std::string tiptraceHelpText();

void printTiptraceResult(bool success, const std::string &data, const std::string &message);
void printTiptraceList(const TiptraceSession &session);
void printTiptraceHelp(bool toStandardError = false);
