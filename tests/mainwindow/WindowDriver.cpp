// Starts the windowed application the way the program's entry does, for process-level tests.
#include "mainwindow/WindowMode.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Karvo");
    QApplication::setApplicationVersion("1.1");
    QApplication::setStyle("Fusion");
    return runWindowedApp();
}
