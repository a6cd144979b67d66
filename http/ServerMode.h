#pragma once
#include <QString>
#include <QtGlobal>

// The HTTP service mode of the program: one engine, one server without API key on the
// loopback interface, the event loop until the application quits. Needs a running
// QApplication. Returns the process exit code: 4 when the engine cannot start, 3 when the
// service cannot listen, else the event loop's result. SIGTERM, SIGINT and SIGHUP stop it in
// order: the request in hand is answered, then the sockets are closed.
int runHttpServerMode(quint16 port);
