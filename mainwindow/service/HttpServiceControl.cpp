#include "mainwindow/service/HttpServiceControl.h"

#include "http/OcrHttpServer.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/work/BackgroundWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

HttpServiceControl::HttpServiceControl(WindowSettings &settings, const BackgroundWork &work, const AttachedView &view,
                                       CaptureService &screen, const features::HistoryWriter &history, QObject *parent)
    : QObject(parent), settings_(settings), work_(work), view_(view), screen_(screen), history_(history)
{}

quint16 HttpServiceControl::portSetting() const
{
    if (server_)
        return server_->port();
    return settings_.httpPort();
}

void HttpServiceControl::start(quint16 port)
{
    if (server_)
        return;
    auto *server = new OcrHttpServer(port, work_.engine(), this, &screen_);
    // The key must be in place before start(): it also decides whether the service opens to
    // the network or stays on this machine.
    server->setApiKey(settings_.options().http_api_key.trimmed());
    server->setHistoryWriter(&history_);
    server_ = server;
    if (!server->start()) {
        server_ = nullptr;
        delete server;
        view_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("网络服务"),
                                QStringLiteral("端口 %1 启动失败，可能被占用。").arg(port));
        return;
    }
    emit changed();
    const quint16 bound = server->port();
    QString text = QStringLiteral("HTTP 服务已启动\n\n浏览器访问: http://localhost:%1\n端口: %1").arg(bound);
    if (!server->listensOnAllInterfaces())
        text += QStringLiteral("\n\n未设置 HTTP 密钥，仅本机可以访问。");
    view_.prompts().message(WindowPrompts::Box::Information, QStringLiteral("网络服务"), text);
}

void HttpServiceControl::stop()
{
    if (!server_)
        return;
    QPointer<OcrHttpServer> server = server_;
    server_ = nullptr;
    // A request may be in the middle of its handling further up the stack (a route that runs
    // an event loop): the server then postpones its own deletion until the handling ends.
    // Otherwise the deletion happens here and now, so the port is free for a restart.
    server->deleteLater();
    QCoreApplication::sendPostedEvents(server, QEvent::DeferredDelete);
    emit changed();
}

void HttpServiceControl::setRunning(bool on, quint16 port)
{
    if (!on) {
        stop();
        return;
    }
    // A running service keeps its port and its interfaces; a key that was added or removed
    // changes which interfaces it may serve, so that also needs a restart.
    const bool wantsAll = !settings_.options().http_api_key.trimmed().isEmpty();
    if (server_ && server_->port() == port && server_->listensOnAllInterfaces() == wantsAll)
        return;
    stop();
    start(port);
}

void HttpServiceControl::useKey(const QString &key)
{
    if (server_)
        server_->setApiKey(key);
}

void HttpServiceControl::configure(bool on, quint16 port)
{
    settings_.storeHttpPort(port);
    setRunning(on, port);
    emit changed();
}
