#include "mainwindow/WindowMode.h"

#include "mainwindow/MainWindow.h"
#include "platform/ClipboardKeeper.h"
#include "platform/ConsoleLines.h"
#include "platform/QuitSignals.h"

#include <QApplication>

int runWindowedApp()
{
    QuitSignals::install();
    int code = 0;
    {
        MainWindow window;
        QuitSignals::watch(&window, [&window](int signal) {
            cliErr(std::string("[exit] ") + QuitSignals::name(signal) + ", quitting");
            window.quitInOrder();
        });
        window.show();
        code = QApplication::exec();
    }
    // On X11 a copied result would vanish with the process; hand it to a keeper.
    ClipboardKeeper::keepOwnClipboard();
    return code;
}
