// Starting and stopping the HTTP service from the window, its state in the window, and the
// small "网络服务设置" dialog.
#include "mainwindow/HttpServiceControl.h"

#include "engine/EngineHolder.h"
#include "http/OcrHttpServer.h"
#include "mainwindow/MainWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace HttpServiceControl {

quint16 storedPort(QSettings &store)
{
    const quint16 port = static_cast<quint16>(store.value(QStringLiteral("http_port"), kDefaultPort).toUInt());
    if (port == 0 || port == 8080 || port == 52789)
        return kDefaultPort;
    return port;
}

void storePort(QSettings &store, quint16 port)
{
    store.setValue(QStringLiteral("http_port"), port);
}

} // namespace HttpServiceControl

namespace {

const char kButtonBoxStyle[] =
    "QPushButton { min-width: 74px; min-height: 22px; background: #F0F0F0; border: 1px solid #A9A9A9;"
    " border-radius: 2px; padding: 2px 10px; }"
    "QPushButton:hover { background: #E8E8E8; border-color: #8F8F8F; }"
    "QPushButton:pressed { background: #DCDCDC; }";

} // namespace

quint16 MainWindow::httpPortSetting() const
{
    if (httpServer)
        return httpServer->port();
    return HttpServiceControl::storedPort(*settings);
}

void MainWindow::showHttpState()
{
    const bool running = httpServer != nullptr;
    const QString text = running ? QStringLiteral("HTTP 服务已开启:%1").arg(httpServer->port())
                                 : QStringLiteral("HTTP 服务未开启");
    if (httpButton)
        httpButton->setChecked(running);
    if (statusTextLabel) {
        statusTextLabel->setText(text);
        statusTextLabel->setStyleSheet(running ? QStringLiteral("color: #2e7d32; font-size: 12px;")
                                               : QStringLiteral("color: #666; font-size: 12px;"));
    }
    if (httpStatusLabel) {
        httpStatusLabel->setText(text);
        httpStatusLabel->setStyleSheet(running ? QStringLiteral("color: #2e7d32; font-size: 11px;")
                                               : QStringLiteral("color: #555; font-size: 11px;"));
    }
}

void MainWindow::startHttpServer(quint16 port)
{
    if (httpServer)
        return;
    auto *server = new OcrHttpServer(port, engine, this);
    // The key must be in place before start(): it also decides whether the service opens to
    // the network or stays on this machine.
    server->setApiKey(options.http_api_key.trimmed());
    // While the window recognises (a background task, or a PDF or batch flow going page by
    // page on this thread) the service refuses recognitions rather than take the engine
    // from under it.
    server->setOwnerBusyCheck([this] { return busy || !engineIdle(); });
    httpServer = server;
    if (!server->start()) {
        httpServer = nullptr;
        delete server;
        QMessageBox::warning(this, QStringLiteral("网络服务"),
                             QStringLiteral("端口 %1 启动失败，可能被占用。").arg(port), QMessageBox::Ok);
        return;
    }
    showHttpState();
    const quint16 bound = server->port();
    QString text = QStringLiteral("HTTP 服务已启动\n\n浏览器访问: http://127.0.0.1:%1\n端口: %1").arg(bound);
    if (!server->listensOnAllInterfaces())
        text += QStringLiteral("\n\n未设置 HTTP 密钥，仅本机可以访问。");
    QMessageBox::information(this, QStringLiteral("网络服务"), text, QMessageBox::Ok);
}

void MainWindow::stopHttpServer()
{
    if (!httpServer)
        return;
    QPointer<OcrHttpServer> server = httpServer;
    httpServer = nullptr;
    // A request may be in the middle of its handling further up the stack (a route that runs
    // an event loop): the server then postpones its own deletion until the handling ends.
    // Otherwise the deletion happens here and now, so the port is free for a restart.
    server->deleteLater();
    QCoreApplication::sendPostedEvents(server, QEvent::DeferredDelete);
    showHttpState();
}

void MainWindow::setHttpServiceRunning(bool on, quint16 port)
{
    if (!on) {
        stopHttpServer();
        return;
    }
    // A running service keeps its port and its interfaces; a key that was added or removed
    // changes which interfaces it may serve, so that also needs a restart.
    const bool wantsAll = !options.http_api_key.trimmed().isEmpty();
    if (httpServer && httpServer->port() == port && httpServer->listensOnAllInterfaces() == wantsAll)
        return;
    stopHttpServer();
    startHttpServer(port);
}

void MainWindow::onNetClicked()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("网络服务设置"));
    dialog.setWindowIcon(windowIcon());
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setFixedWidth(420);

    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(8);

    auto *info = new QLabel(QStringLiteral("开启后，其他设备可通过 HTTP 访问本机进行 OCR 识别。\n"
                                           "浏览器访问: http://本机IP:端口\n"
                                           "未设置 HTTP 密钥时仅本机可以访问。"),
                            &dialog);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color: #666; font-size: 12px;"));
    layout->addWidget(info);

    auto *enable = new QCheckBox(QStringLiteral("启用 HTTP 服务"), &dialog);
    enable->setObjectName(QStringLiteral("httpEnableCheck"));
    enable->setChecked(httpServer != nullptr);
    layout->addWidget(enable);

    auto *portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel(QStringLiteral("端口:"), &dialog));
    auto *portSpin = new QSpinBox(&dialog);
    portSpin->setObjectName(QStringLiteral("httpPortSpin"));
    portSpin->setRange(1, 65535);
    portSpin->setValue(httpPortSetting());
    portRow->addWidget(portSpin);
    portRow->addStretch();
    layout->addLayout(portRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确认"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->setStyleSheet(QLatin1String(kButtonBoxStyle));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted) {
        showHttpState();   // the button toggled itself when clicked
        return;
    }
    const quint16 port = static_cast<quint16>(portSpin->value());
    HttpServiceControl::storePort(*settings, port);
    setHttpServiceRunning(enable->isChecked(), port);
    showHttpState();
}
