#include "app/CliFileMode.h"
#include "app/ModeSelection.h"
#include "app/ScreenshotMode.h"
#include "app/Usage.h"
#include "automation/TiptraceArgs.h"
#include "automation/TiptraceCommand.h"
#include "engine/EngineStart.h"
#include "http/ServerMode.h"
#include "mainwindow/WindowMode.h"
#include "platform/Console.h"
#include "platform/ConsoleLines.h"
#include "platform/DisplayProbe.h"
#include "platform/FileNames.h"
#include "platform/InstanceLock.h"
#include "platform/TempFolder.h"
#include "platform/Unwinder.h"

#include <QApplication>
#include <QStringList>

#include <cstdlib>

namespace {

// Qt's own list of arguments turns bytes that are not UTF-8 into U+FFFD: a file name given
// on the command line would then name no file.
QStringList localArgs(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << decodeFileName(QByteArray(argv[i]));
    return args;
}

// Whether the mode the arguments choose (read before the application object exists, so Qt's own
// options are still among them: a guess that is wrong only costs an engine nobody takes)
// recognises on the command line: its engine is then started at once (EngineStart). A file run
// whose paths name nothing readable is left to fail without waiting for one.
bool recognisesOnCommandLine(const ModeChoice &guess)
{
    switch (guess.mode) {
    case RunMode::Tiptrace:
    case RunMode::Shot:
        return true;
    case RunMode::Files:
        for (const std::string &path : guess.paths)
            if (isInputPath(fileNameFromShown(path)))
                return true;
        return false;
    default:
        return false;
    }
}

// Whether a run shows nothing and reads no screen: a file run, or a text-click command on an
// image file. The pointer and the clipboard of the latter reach the X server through
// connections of their own. An annotated copy is the exception: its labels are drawn in the
// desktop's font, which only Qt's X11 platform knows.
bool readsNoScreen(const ModeChoice &guess)
{
    if (guess.mode == RunMode::Files)
        return true;
    if (guess.mode != RunMode::Tiptrace)
        return false;
    const TiptraceArgs args = parseTiptraceArgs(guess.tiptraceArgs);
    return !args.image.empty() && args.output.empty();
}

// Such a run goes on the offscreen platform whatever the display, which spares it probing the
// X server, connecting to it and setting up its screens, a good part of its start. A platform
// the user chose is kept.
void keepOffScreen(const ModeChoice &guess)
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (readsNoScreen(guess) && (!platform || !*platform))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

int runCommandLineMode(const ModeChoice &choice, EngineStart &engineStart)
{
    switch (choice.mode) {
    case RunMode::Usage:
        attachConsole();
        printUsage();
        return 0;
    case RunMode::Tiptrace:
        attachConsole();
        return runTiptraceCommand(&engineStart, choice.tiptraceArgs);
    case RunMode::Shot:
        return runCliShot(choice.coords, choice.layout, choice.strategy, choice.region,
                          defaultShotEnvironment(&engineStart));
    case RunMode::FilesNoPath:
        cliErr("[error] CLI mode needs image, PDF or folder path.");
        return CliExit::Failed;
    case RunMode::Files:
        if (choice.paths.size() == 1)
            return runCliFile(choice.paths.front(), choice.coords, choice.layout, choice.strategy, choice.pdf,
                              &engineStart);
        return runCliFiles(choice.paths, choice.coords, choice.layout, choice.strategy, choice.pdf, &engineStart);
    case RunMode::Server:
    case RunMode::Window:
        break;
    }
    return 1;  // not reached: main runs those itself
}

}  // namespace

int main(int argc, char **argv)
{
    loadUnwinderEarly();
    holdClosedStandardStreams();
    const QStringList rawArgs = localArgs(argc, argv);
    if (isHelpRequest(rawArgs)) {
        attachConsole();
        reportBrokenPipes();
        printUsage();
        return exitCodeWithOutput(0);
    }
    settleTempFolder();

    const ModeChoice early = selectMode(rawArgs, rawArgs);
    keepOffScreen(early);
    // Modes that need no screen still need a Qt platform: without a display that can be
    // opened, the offscreen one.
    const QString noDisplay = chooseQtPlatform();
    // Started before the application object: both take a good part of a one-picture command's
    // time, and they share nothing. After the Qt platform is chosen, which sets the environment
    // that the engine's thread would otherwise read at the same time.
    EngineStart engineStart;
    if (recognisesOnCommandLine(early))
        engineStart.begin();
    // Qt's scaling (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, QT_AUTO_SCREEN_SCALE_FACTOR with
    // Xft.dpi) is left as the user's desktop sets it: the screen grab says how its logical
    // pixels lie on the device pixels that the grab, window queries and XTest count.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Karvo");
    QApplication::setApplicationVersion("1.1");
    QApplication::setStyle("Fusion");

    const ModeChoice choice = selectMode(rawArgs, localArgs(argc, argv));
    for (const QString &name : choice.unknownOptions)
        cliErr("[warn] unknown option ignored: " + name.toStdString());

    switch (choice.mode) {
    case RunMode::Server:
        return runHttpServerMode(choice.port);
    case RunMode::Window: {
        if (!noDisplay.isEmpty()) {
            cliErr("[error] the windowed application needs an X11 display (" + noDisplay.toStdString() + ")");
            return 1;
        }
        InstanceLock instance;
        if (choice.endOtherCopies && instance.claim() == InstanceLock::Claim::HandedOver)
            return 0;
        return runWindowedApp(&instance);
    }
    default:
        // The modes that answer on standard output, with an exit code that says whether all
        // of it got there.
        reportBrokenPipes();
        return exitCodeWithOutput(runCommandLineMode(choice, engineStart));
    }
}
