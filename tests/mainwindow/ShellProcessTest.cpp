// The windowed application as a process under Xvfb: its hotkeys are registered at start, a
// hotkey pressed while another window has the focus starts a capture, cancelling it brings the
// window back without ending the program, and without a tray a close ends the program. With a
// tray (trayer) the window closes into it, comes back on a double click, and the tray menu's
// exit ends the program.
#include "../capture/XInput.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace xinput;

namespace {

QString xdotoolOutput(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString visibleWindow(const QString &title)
{
    return xdotoolOutput({"search", "--onlyvisible", "--name", "^" + title + "$"}).section('\n', 0, 0);
}

QRect geometryOf(const QString &id)
{
    QRect r;
    for (const QString &line : xdotoolOutput({"getwindowgeometry", "--shell", id}).split('\n')) {
        const int value = line.section('=', 1).toInt();
        if (line.startsWith("X="))
            r.moveLeft(value);
        else if (line.startsWith("Y="))
            r.moveTop(value);
        else if (line.startsWith("WIDTH="))
            r.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            r.setHeight(value);
    }
    return r;
}

// Untitled windows (the capture overlay) carry the application's name as well.
bool isVisible(const QString &windowId)
{
    return xdotoolOutput({"search", "--onlyvisible", "--name", "^Karvo$"}).split('\n').contains(windowId);
}

TEST(ShellProcess, HotkeyCaptureAndCloseInTheRunningProgram)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.remove("QT_QPA_PLATFORM");
    {
        QSettings seed(root + "/config/Vellant/Quenby.ini", QSettings::IniFormat);
        // Not Ctrl+Alt+F1..F12: the X keyboard map turns those into console switches that
        // never reach any client.
        seed.setValue("table_hotkey", "alt+shift+y");
        seed.setValue("extract_hotkey_plate", "ctrl+alt+i");  // the id card has it first
    }

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(QStringLiteral(KARVO_WINDOW_DRIVER), QStringList());
    ASSERT_TRUE(app.waitForStarted(60000));
    QString windowId;
    waitFor([&] { return !(windowId = visibleWindow("Karvo")).isEmpty(); });
    ASSERT_FALSE(windowId.isEmpty()) << "no window titled Karvo";
    // The hotkeys work once registered, which the program reports.
    QString out;
    ASSERT_TRUE(waitFor([&] {
        out += QString::fromLocal8Bit(app.readAllStandardOutput());
        return out.contains("Table OCR hotkey registered: alt+shift+y\n");
    })) << out.toStdString();

    // Focus elsewhere: the hotkey is system-wide.
    run({"mousemove", "5", "790", "click", "1"});
    key(QStringLiteral("alt+shift+y"));
    EXPECT_TRUE(waitFor([&] { return !isVisible(windowId); })) << "the table hotkey did not start a capture";
    // The overlay opens 300 ms after the window went; it takes the keys once it is active.
    EXPECT_TRUE(waitFor([] {
        return xdotoolOutput({"getactivewindow", "getwindowname"}) == QStringLiteral("截图识别 - 拖拽选择区域");
    })) << "no overlay";
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return isVisible(windowId); })) << "the window did not come back";
    EXPECT_EQ(app.state(), QProcess::Running);

    // No notification area under Xvfb: closing ends the program the ordinary way.
    run({"windowactivate", "--sync", windowId, "key", "--clearmodifiers", "alt+F4"});
    waitFor([&] { return app.state() == QProcess::NotRunning; });
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
        FAIL() << "the program did not end";
    }
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    out += QString::fromLocal8Bit(app.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_TRUE(out.contains("Text OCR hotkey registered: ctrl+alt+s\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("Table OCR hotkey registered: alt+shift+y\n")) << out.toStdString();
    EXPECT_TRUE(err.contains("RegisterHotKey failed for ctrl+alt+i, error=10")) << err.toStdString();
}

struct Program {
    explicit Program(const QString &root)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.remove("QT_QPA_PLATFORM");
        app.setProcessEnvironment(env);
    }
    ~Program()
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }
    QProcess app;
};

TEST(ShellProcess, ClosesIntoTheTrayAndExitsFromItsMenu)
{
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                                          "24", "--SetDockType", "true", "--transparent", "false"});
    ASSERT_TRUE(tray.waitForStarted(60000)) << "trayer is needed for this test (scripts/setup.sh installs it)";
    // The tray is there for the program once it owns the notification area.
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "trayer took no notification area";

    QTemporaryDir dir;
    Program program(dir.path());
    QProcess &app = program.app;
    app.start(QStringLiteral(KARVO_WINDOW_DRIVER), QStringList());
    ASSERT_TRUE(app.waitForStarted(60000));
    QString windowId;
    waitFor([&] { return !(windowId = visibleWindow("Karvo")).isEmpty(); });
    ASSERT_FALSE(windowId.isEmpty()) << "no window titled Karvo";

    // The docked icon: the program's own small window, shown inside the tray.
    const QString pid = QString::number(app.processId());
    QRect icon;
    ASSERT_TRUE(waitFor([&] {
        for (const QString &id :
             xdotoolOutput({"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts)) {
            const QRect r = geometryOf(id);
            if (id != windowId && r.width() >= 16 && r.width() <= 64 && r.height() >= 16 && r.height() <= 64)
                icon = r;
        }
        return !icon.isNull();
    })) << "the icon never docked in the tray";
    const QPoint iconCentre = icon.center();

    run({"windowactivate", "--sync", windowId, "key", "--clearmodifiers", "alt+F4"});
    EXPECT_TRUE(waitFor([&] { return !isVisible(windowId); })) << "the window did not hide";
    // Still running: the double click below brings the window back from the tray.
    EXPECT_EQ(app.state(), QProcess::Running) << "closing ended the program although a tray exists";

    run({"mousemove", QString::number(iconCentre.x()), QString::number(iconCentre.y()), "sleep", "0.1", "click",
         "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(waitFor([&] { return isVisible(windowId); })) << "a double click on the icon did not restore it";

    // The tray menu's last entry is "退出". Its keys reach the menu through the program's
    // focused window once the menu is on the screen.
    ASSERT_TRUE(waitFor([&] { return xdotoolOutput({"getwindowfocus"}) == windowId; })) << "the window has no focus";
    const int shown = xdotoolOutput({"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts).size();
    run({"mousemove", QString::number(iconCentre.x()), QString::number(iconCentre.y()), "sleep", "0.1", "click", "3"});
    ASSERT_TRUE(waitFor([&] {
        return xdotoolOutput({"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts).size() > shown;
    })) << "the tray menu did not open";
    key(QStringLiteral("Up"));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return app.state() == QProcess::NotRunning; })) << "the exit entry did not end it";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(app.readAllStandardError()).contains("[exit] force quit\n"));

    tray.kill();
    tray.waitForFinished();
}

}  // namespace
