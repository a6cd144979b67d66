// The notification-area icon: the window closes into it, and the program ends from it.
#include "mainwindow/MainWindow.h"

#include "http/OcrHttpServer.h"
#include "platform/DesktopOpener.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

#include <cstdio>

namespace {

const char kTrayFallbackBody[] =
    "<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"2\" stroke-dasharray=\"3 2\"/>"
    "<path d=\"M3 8 V3 H8\"/><path d=\"M21 16 V21 H16\"/>";

} // namespace

void MainWindow::setupTray()
{
    trayIcon = new QSystemTrayIcon(this);

    // The program's own icon from its resources first, then whatever the desktop makes of
    // the executable, then a drawn one that always exists.
    auto usable = [](const QIcon &candidate) { return !candidate.pixmap(32, 32).isNull(); };
    QIcon icon(QStringLiteral(":/icons/karvo.svg"));
    if (!usable(icon))
        icon = QIcon(QCoreApplication::applicationFilePath());
    if (!usable(icon))
        icon = svgIcon(svgMarkup(kTrayFallbackBody));
    trayIcon->setIcon(icon);
    trayIcon->setToolTip(QStringLiteral("Karvo"));

    trayMenu = new QMenu(this);
    connect(trayMenu->addAction(QStringLiteral("显示主窗口")), &QAction::triggered, this, &MainWindow::restoreFromTray);
    connect(trayMenu->addAction(QStringLiteral("截图识别")), &QAction::triggered, this, &MainWindow::onScreenshotClicked);
    connect(trayMenu->addAction(QStringLiteral("识别历史")), &QAction::triggered, this, &MainWindow::onHistoryClicked);
    connect(trayMenu->addAction(QStringLiteral("设置中心")), &QAction::triggered, this, &MainWindow::onSettingsClicked);
    trayHttpStatusAction = trayMenu->addAction(QStringLiteral("HTTP 服务未开启"));
    trayHttpStatusAction->setEnabled(false);
    connect(trayMenu->addAction(QStringLiteral("打开 HTTP 网页")), &QAction::triggered, this, &MainWindow::openHttpPage);
    trayMenu->addSeparator();
    connect(trayMenu->addAction(QStringLiteral("退出")), &QAction::triggered, this, &MainWindow::exitFromTray);
    connect(trayMenu, &QMenu::aboutToShow, this, &MainWindow::refreshTrayMenu);

    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayActivated);
    trayIcon->setVisible(true);
    // The window hides into the tray instead of closing, so a sticker or dialog closing
    // last must not end the program.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QApplication::setQuitOnLastWindowClosed(false);
}

bool MainWindow::trayUsable() const
{
    if (trayAvailabilityOverride >= 0)
        return trayIcon && trayAvailabilityOverride == 1;
    return trayIcon && QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::refreshTrayMenu()
{
    if (!trayHttpStatusAction)
        return;
    const OcrHttpServer *server = controller_->httpServer();
    trayHttpStatusAction->setText(server ? QStringLiteral("HTTP 服务已开启:%1").arg(server->port())
                                         : QStringLiteral("HTTP 服务未开启"));
}

void MainWindow::openHttpPage()
{
    const OcrHttpServer *server = controller_->httpServer();
    if (!server) {
        QMessageBox::information(this, QStringLiteral("HTTP 服务"), QStringLiteral("请先在设置中心开启 HTTP 服务。"),
                                 QMessageBox::Ok);
        return;
    }
    const QUrl page(QStringLiteral("http://127.0.0.1:%1").arg(server->port()), QUrl::TolerantMode);
    openUrlOnDesktop(page, this, [this, page](const OpenOutcome &outcome) {
        if (!outcome.opened)
            QMessageBox::warning(this, QStringLiteral("HTTP 服务"),
                                 QStringLiteral("无法打开网页：\n") + page.toString() + QLatin1Char('\n') + outcome.reason,
                                 QMessageBox::Ok);
    });
}

void MainWindow::restoreFromTray()
{
    showNormal();
    activateWindow();
    raise();
}

void MainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        restoreFromTray();
    // StatusNotifier trays deliver single clicks only; a window the user cannot see comes
    // back with one, a visible one is left as it is.
    else if (reason == QSystemTrayIcon::Trigger && (!isVisible() || isMinimized()))
        restoreFromTray();
}

void MainWindow::exitFromTray()
{
    std::fputs("[exit] force quit\n", stderr);
    std::fflush(stderr);
    // Ends in order, as a stop signal does: the service closes and removes its temporary
    // files, and what the user copied survives the process (on X11 a clipboard lives only
    // as long as its owner, so it is handed to a keeper once the loop has ended).
    quitInOrder();
}

void MainWindow::quitInOrder()
{
    quitting = true;
    if (trayIcon)
        trayIcon->hide();
    // Also ends the loops of open modal dialogs, so the main loop can return.
    QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (quitting) {
        if (trayIcon)
            trayIcon->hide();
        event->accept();
        return;
    }
    if (!trayUsable()) {
        // With no notification area there would be no way back to a hidden window and no
        // way to end the program: the close ends it the ordinary way (teardown included).
        QApplication::setQuitOnLastWindowClosed(true);
        event->accept();
        return;
    }
    hide();
    // One click on the icon brings a hidden window back (see onTrayActivated): trays that
    // deliver only single clicks would never see the double click a balloon asked for.
    trayIcon->showMessage(QStringLiteral("Karvo"), QStringLiteral("已最小化到托盘，单击图标恢复窗口"),
                          QSystemTrayIcon::Information, 2000);
    event->ignore();
}
