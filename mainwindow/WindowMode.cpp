#include "mainwindow/WindowMode.h"

#include "mainwindow/MainWindow.h"
#include "mainwindow/QtTranslations.h"
#include "platform/ClipboardKeeper.h"

#include <QApplication>

int runWindowedApp()
{
    installQtTranslations(QLocale::system());
    int code = 0;
    {
        MainWindow window;
        window.show();
        code = QApplication::exec();
    }
    // On X11 a copied result would vanish with the process; hand it to a keeper.
    ClipboardKeeper::keepOwnClipboard();
    return code;
}
