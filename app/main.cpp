#include "app/CliFileMode.h"
#include "app/ModeSelection.h"
#include "app/ScreenshotMode.h"
#include "app/Usage.h"
#include "automation/TiptraceCommand.h"
#include "engine/EngineHolder.h"
#include "http/ServerMode.h"
#include "mainwindow/WindowMode.h"
#include "platform/Console.h"
#include "platform/ConsoleLines.h"
#include "platform/DisplayProbe.h"
#include "platform/FileNames.h"
#include "platform/InstanceLock.h"
#include "platform/TempFolder.h"

#include <QApplication>
#include <QStringList>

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

int runCommandLineMode(const ModeChoice &choice)
{
    switch (choice.mode) {
    case RunMode::Usage:
        attachConsole();
        printUsage();
        return 0;
    case RunMode::Tiptrace: {
        attachConsole();
        EngineHolder engine;
        if (!engine.init()) {
            cliErr("[tiptrace] failed to init OCR engine");
            return 4;
        }
        return tiptraceMain(&engine, choice.tiptraceArgs);
    }
    case RunMode::Shot:
        return runCliShot(choice.coords, choice.layout, choice.strategy, choice.region);
    case RunMode::FilesNoPath:
        cliErr("[error] CLI mode needs image, PDF or folder path.");
        return 1;
    case RunMode::Files:
        if (choice.paths.size() == 1)
            return runCliFile(choice.paths.front(), choice.coords, choice.layout, choice.strategy, choice.pdf);
        return runCliFiles(choice.paths, choice.coords, choice.layout, choice.strategy, choice.pdf);
    case RunMode::Server:
    case RunMode::Window:
        break;
    }
    return 1;   // not reached: main runs those itself
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList rawArgs = localArgs(argc, argv);
    if (isHelpRequest(rawArgs)) {
        attachConsole();
        reportBrokenPipes();
        printUsage();
        return exitCodeWithOutput(0);
    }
    settleTempFolder();

    // Modes that need no screen still need a Qt platform: without a display that can be
    // opened, the offscreen one.
    const QString noDisplay = chooseQtPlatform();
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
        return exitCodeWithOutput(runCommandLineMode(choice));
    }
}
