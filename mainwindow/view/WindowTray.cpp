#include "mainwindow/view/WindowTray.h"

#include "mainwindow/view/LineIcons.h"
#include "platform/DesktopOpener.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace {

const char kTrayFallbackBody[] = "<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"2\" stroke-dasharray=\"3 2\"/>"
                                 "<path d=\"M3 8 V3 H8\"/><path d=\"M21 16 V21 H16\"/>";

}  // namespace

WindowTray::WindowTray(QWidget *window, std::function<quint16()> httpPort, std::function<QString()> httpKey)
    : QObject(window), window_(window), httpPort_(std::move(httpPort)), httpKey_(std::move(httpKey))
{
    icon_ = new QSystemTrayIcon(window);

    // The program's own icon from its resources first, then whatever the desktop makes of
    // the executable, then a drawn one that always exists.
    auto usable = [](const QIcon &candidate) { return !candidate.pixmap(32, 32).isNull(); };
    QIcon icon(QStringLiteral(":/icons/karvo.svg"));
    if (!usable(icon))
        icon = QIcon(QCoreApplication::applicationFilePath());
    if (!usable(icon))
        icon = lineicons::icon(lineicons::markup(kTrayFallbackBody));
    icon_->setIcon(icon);
    icon_->setToolTip(QStringLiteral("Karvo"));

    menu_ = new QMenu(window);
    connect(menu_->addAction(QStringLiteral("显示主窗口")), &QAction::triggered, this, &WindowTray::showWindowAsked);
    connect(menu_->addAction(QStringLiteral("截图识别")), &QAction::triggered, this, &WindowTray::screenshotAsked);
    connect(menu_->addAction(QStringLiteral("识别历史")), &QAction::triggered, this, &WindowTray::historyAsked);
    connect(menu_->addAction(QStringLiteral("设置中心")), &QAction::triggered, this, &WindowTray::settingsAsked);
    httpStatus_ = menu_->addAction(QStringLiteral("HTTP 服务未开启"));
    httpStatus_->setEnabled(false);
    connect(menu_->addAction(QStringLiteral("打开 HTTP 网页")), &QAction::triggered, this, &WindowTray::openHttpPage);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("退出")), &QAction::triggered, this, &WindowTray::exitAsked);
    connect(menu_, &QMenu::aboutToShow, this, &WindowTray::refreshMenu);

    icon_->setContextMenu(menu_);
    icon_->setVisible(true);
    // The window hides into the tray instead of closing, so a sticker or dialog closing
    // last must not end the program.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QApplication::setQuitOnLastWindowClosed(false);
}

void WindowTray::refreshMenu()
{
    const quint16 port = httpPort_();
    httpStatus_->setText(port ? QStringLiteral("HTTP 服务已开启:%1").arg(port) : QStringLiteral("HTTP 服务未开启"));
}

void WindowTray::openHttpPage()
{
    const quint16 port = httpPort_();
    if (!port) {
        QMessageBox::information(window_, QStringLiteral("HTTP 服务"), QStringLiteral("请先在设置中心开启 HTTP 服务。"),
                                 QMessageBox::Ok);
        return;
    }
    // The page sends the key it finds in its address (as written, the way the service reads a
    // query); without it, a service that asks for a key would refuse the page's uploads.
    const QString key = httpKey_();
    const QUrl page(QStringLiteral("http://127.0.0.1:%1").arg(port) +
                        (key.isEmpty() ? QString() : QStringLiteral("/?token=") + key),
                    QUrl::TolerantMode);
    QWidget *window = window_;
    openUrlOnDesktop(page, window, [window, page](const OpenOutcome &outcome) {
        if (!outcome.opened)
            QMessageBox::warning(window, QStringLiteral("HTTP 服务"),
                                 QStringLiteral("无法打开网页：\n") + page.toString() + QLatin1Char('\n') +
                                     outcome.reason,
                                 QMessageBox::Ok);
    });
}
