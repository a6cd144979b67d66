// A stand-alone service for the process, browser and load tests:
//   karvo_http_testserver [--port N] [--fake] [--key K]
// Without --fake it is the program's own service mode (real engine); with --fake it serves
// the fake engine so page and protocol tests do not depend on recognition.
#include "HttpTestSupport.h"

#include "http/OcrHttpServer.h"
#include "http/ServerMode.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Karvo"));
    quint16 port = 0;
    bool fake = false;
    QString key;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size())
            port = quint16(args[++i].toUInt());
        else if (args[i] == QLatin1String("--fake"))
            fake = true;
        else if (args[i] == QLatin1String("--key") && i + 1 < args.size())
            key = args[++i];
    }
    if (!fake)
        return runHttpServerMode(port);

    OcrHttpServer server(port, std::make_shared<FakeEngine>());
    server.setApiKey(key);
    if (!server.start())
        return 3;
    std::printf("[http] started: http://127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
