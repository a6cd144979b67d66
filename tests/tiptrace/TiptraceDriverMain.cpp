// Runs the automation command as its own process, the way the program's entry does: a GUI
// application in device pixels, an engine made for the run, the arguments without "--tt".
#include "app/TiptraceCommand.h"
#include "engine/EngineHolder.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--tt" && arg != "-tt")
            args.push_back(arg);
    }
    EngineHolder engine;
    if (!engine.init())
        return 4;
    return tiptraceMain(&engine, args);
}
