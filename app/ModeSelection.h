#pragma once
#include "layout/LayoutStrategies.h"

#include <QStringList>
#include <QtGlobal>
#include <string>
#include <vector>

// How Pellmor decides what to do with its arguments; pure, so it can be tested as a table.

enum class RunMode {
    Usage,        // a help word: print the usage text
    Tiptrace,     // text-click automation
    Shot,         // screenshot recognition on the command line
    Files,        // file recognition on the command line
    FilesNoPath,  // file recognition asked for without any path
    Server,       // the local HTTP service
    Window,       // the windowed application
};

struct ModeChoice {
    RunMode mode = RunMode::Window;
    // Windowed launch by the raw-argument test *and* by the parser: only then does the launch
    // take part in the single-window rule (a running copy is brought to the front instead).
    bool endOtherCopies = false;
    bool coords = false;
    bool layout = false;
    bool pdf = false;
    std::string strategy = layoutStrategyKey(LayoutStrategy::MultiPara);
    std::string region;
    std::vector<std::string> paths;         // Files: every positional argument, as shownFileName writes it
    quint16 port = 1616;                    // Server
    std::vector<std::string> tiptraceArgs;  // Tiptrace: arguments without "--tt"/"-tt"
    QStringList unknownOptions;             // reported, then ignored
};

// The eighteen automation words (English word, then its Chinese alias, per action).
const std::vector<std::string> &tiptraceWords();

// True when an argument after the program name is "-h", "--help" or "/?".
bool isHelpRequest(const QStringList &rawArgs);
// The raw-argument test for a windowed launch (arguments as the process received them).
bool looksLikeWindowedLaunch(const QStringList &rawArgs);
// Whether an argument names something the file recognition can read.
bool isInputPath(const QString &arg);

// rawArgs: the process arguments; appArgs: what remains after Qt took its own options.
// Both include the program name first, each argument in decodeFileName's form
// (platform/FileNames.h), so that a path that is not UTF-8 keeps its bytes.
ModeChoice selectMode(const QStringList &rawArgs, const QStringList &appArgs);

// The "--port" value as the service mode takes it: an unsigned 16-bit decimal number; 0,
// anything else or nothing gives the default port 1616.
quint16 serverPortFromOption(const QString &value);
