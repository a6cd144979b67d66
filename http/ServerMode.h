#pragma once
#include <QString>
#include <QtGlobal>

// The exit codes of "--server". They are the user's to rely on: their numbers never change.
namespace ServerExit {
enum Code : int {
    Stopped = 0,  // what the event loop returns when a signal quits it
    CannotListen = 3,
    EngineFailed = 4,
};
}  // namespace ServerExit

// The HTTP service mode of the program: one engine, one server without API key on the
// loopback interface, the event loop until the application quits. Needs a running
// QApplication. Returns a ServerExit code. SIGTERM, SIGINT and SIGHUP stop it in order: the
// request in hand is answered, then the sockets are closed.
int runHttpServerMode(quint16 port);
