#include "mainwindow/WindowMode.h"

#include "mainwindow/controller/WindowController.h"
#include "mainwindow/view/MainWindow.h"
#include "mainwindow/view/QtTranslations.h"
#include "platform/ClipboardKeeper.h"
#include "platform/ConsoleLines.h"
#include "platform/InstanceLock.h"
#include "platform/QuitSignals.h"

#include <QApplication>

int runWindowedApp(InstanceLock *instance)
{
    installQtTranslations(QLocale::system());
    QuitSignals::install();
    // A window whose loop cannot take up a stop within a second is held for good by something
    // (a layout, a wait): the signal then ends it as it would a program without handlers.
    QuitSignals::answerWithin(1);
    int code = 0;
    {
        WindowController controller;
        MainWindow window(controller);
        if (instance)
            QObject::connect(instance, &InstanceLock::showRequested, &window, &MainWindow::bringToFront);
        QuitSignals::watch(&window, [&window](int signal) {
            cliErr(std::string("[exit] ") + QuitSignals::name(signal) + ", quitting");
            window.quitInOrder();
        });
        window.show();
        code = QApplication::exec();
    }
    if (instance)
        instance->release();
    // On X11 a copied result would vanish with the process; hand it to a keeper.
    ClipboardKeeper::keepOwnClipboard();
    return code;
}
