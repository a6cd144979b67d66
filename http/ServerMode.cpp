#include "http/ServerMode.h"

#include "engine/EngineHolder.h"
#include "http/OcrHttpServer.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>

int runHttpServerMode(quint16 port)
{
    QuitSignals::install();
    auto engine = std::make_shared<EngineHolder>();
    if (!engine->init()) {
        std::fprintf(stderr, "[error] failed to init OCR engine\n");
        return ServerExit::EngineFailed;
    }
    // The server goes before the loop's application does: it lets go of the engine, and the
    // last holder releases it.
    auto server = std::make_unique<OcrHttpServer>(port, engine);
    if (!server->start()) {
        std::fprintf(stderr, "[error] failed to start HTTP service on port %u\n", unsigned(port));
        return ServerExit::CannotListen;
    }
    // Without a key the service answers on the loopback interface only, where the host
    // name may not lead (Debian maps it to 127.0.1.1): print the address that works.
    const QString host = server->listensOnAllInterfaces() ? QSysInfo::machineHostName() : QStringLiteral("127.0.0.1");
    std::printf("[http] started: http://%s:%u\n", host.toUtf8().constData(), unsigned(server->port()));
    std::fflush(stdout);
    // A request in hand is answered first: the stop is seen between notifications.
    QuitSignals::watch(server.get(), [](int signal) {
        std::fprintf(stderr, "[http] %s, stopping\n", QuitSignals::name(signal));
        QCoreApplication::quit();
    });
    const int code = QCoreApplication::exec();
    server.reset();
    if (OcrHttpServer::abandonedWork()) {
        // A recognition that did not stop is still running, in the PDF library or the engine:
        // the libraries must not be torn down under it at exit, so the process ends here, as
        // it would on the signal itself. Its temporary files are already gone.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
