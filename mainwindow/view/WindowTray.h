#pragma once
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QMenu;
class QWidget;

// The notification-area icon and its menu: the window closes into it, and the program ends
// from it. The entries ask the window for what they name; the web page entry opens the HTTP
// service's page when the service runs, and says how to start it when it does not.
class WindowTray : public QObject {
    Q_OBJECT
public:
    // httpPort: the port of the HTTP service the window runs, 0 while it is off; httpKey: the
    // key it asks for (empty: none), which the page's address carries so that it can upload.
    WindowTray(QWidget *window, std::function<quint16()> httpPort, std::function<QString()> httpKey);

    QSystemTrayIcon *icon() const { return icon_; }

signals:
    void showWindowAsked();
    void screenshotAsked();
    void historyAsked();
    void settingsAsked();
    void exitAsked();

private:
    void refreshMenu();
    void openHttpPage();

    QWidget *window_;
    std::function<quint16()> httpPort_;
    std::function<QString()> httpKey_;
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
    QAction *httpStatus_ = nullptr;
};
