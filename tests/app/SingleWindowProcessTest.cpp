// The windowed program as real processes under Xvfb: a second windowed launch brings the
// running window back (from the tray, or minimised) and ends, leaving the running copy and its
// unsaved text alone; a copy that crashed leaves nothing that stops the next launch; and a lock
// held by a program that is not ours is left alone.
#include "../capture/XInput.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace xinput;

namespace {

const QString kPellmor = QStringLiteral(KARVO_BINARY_DIR "/Pellmor");

QString xdotoolOutput(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList visibleWindows(const QString &title)
{
    return xdotoolOutput({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
}

QString clipboardText()
{
    QProcess p;
    p.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool setClipboardText(const QString &text)
{
    // xclip stays as the clipboard's owner in the background until another program takes it.
    QProcess p;
    p.start(QStringLiteral("xclip"), {"-i", "-selection", "clipboard"});
    p.write(text.toUtf8());
    p.closeWriteChannel();
    return p.waitForFinished(60000) && waitFor([&] { return clipboardText() == text; });
}

class SingleWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        runtime = root + "/runtime";
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.remove("QT_QPA_PLATFORM");
    }
    void TearDown() override
    {
        for (QProcess *p : launched) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
            delete p;
        }
        if (tray.state() != QProcess::NotRunning) {
            tray.kill();
            tray.waitForFinished();
        }
    }
    QProcess *launch()
    {
        auto *p = new QProcess;
        launched << p;
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(kPellmor, QStringList());
        EXPECT_TRUE(p->waitForStarted(60000));
        return p;
    }
    // Waits for the one visible window titled Karvo.
    QString waitForWindow()
    {
        QStringList ids;
        waitFor([&] { return (ids = visibleWindows("Karvo")).size() == 1; });
        return ids.size() == 1 ? ids.first() : QString();
    }
    bool ends(QProcess *p)
    {
        return waitFor([&] { return p->state() == QProcess::NotRunning; });
    }
    // Keys typed now reach the window: the X input focus is on it.
    bool focused(const QString &windowId)
    {
        return waitFor([&] { return xdotoolOutput({"getwindowfocus"}) == windowId; });
    }
    void startTray()
    {
        tray.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                                              "--height", "24", "--SetDockType", "true", "--transparent", "false"});
        ASSERT_TRUE(tray.waitForStarted(60000)) << "trayer is needed for this test (scripts/setup.sh installs it)";
        // The tray is there for the program once it owns the notification area.
        ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "trayer took no notification area";
    }

    QTemporaryDir dir;
    QString root, runtime;
    QProcessEnvironment env;
    QList<QProcess *> launched;
    QProcess tray;
};

TEST_F(SingleWindow, ASecondLaunchBringsTheRunningWindowBackAndEnds)
{
    startTray();
    QProcess *first = launch();
    const QString windowId = waitForWindow();
    ASSERT_FALSE(windowId.isEmpty()) << "no window titled Karvo";

    // Text the user typed and has not saved anywhere. The click puts the field's focus there
    // before the keys are read: the window takes its input in the order it was given.
    ASSERT_TRUE(focused(windowId)) << "the new window did not take the focus";
    run({"mousemove", "--window", windowId, "370", "250", "click", "1"});
    run({"type", "--delay", "20", "unsaved words"});
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    ASSERT_TRUE(waitFor([] { return clipboardText() == QStringLiteral("unsaved words"); }))
        << "the typed text did not reach the field: " << clipboardText().toStdString();
    // Copied again at the end, from the window that came back: the clipboard holds other
    // words until then.
    ASSERT_TRUE(setClipboardText(QStringLiteral("other words")));

    // Closed into the tray, then launched again from the desktop.
    run({"windowactivate", "--sync", windowId, "key", "--clearmodifiers", "alt+F4"});
    ASSERT_TRUE(waitFor([&] { return visibleWindows("Karvo").isEmpty(); })) << "the window did not hide";
    ASSERT_EQ(first->state(), QProcess::Running);

    QProcess *second = launch();
    ASSERT_TRUE(ends(second)) << "the second launch did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return visibleWindows("Karvo") == QStringList{windowId}; }))
        << "the running window did not come back";
    EXPECT_EQ(first->state(), QProcess::Running);

    // Minimised, then launched again.
    run({"windowminimize", "--sync", windowId});
    ASSERT_TRUE(waitFor([&] { return visibleWindows("Karvo").isEmpty(); })) << "the window did not minimise";
    QProcess *third = launch();
    ASSERT_TRUE(ends(third));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return visibleWindows("Karvo") == QStringList{windowId}; }));
    EXPECT_TRUE(waitFor([&] { return xdotoolOutput({"getactivewindow"}) == windowId; }))
        << "the window came back without the focus";

    // The text is still in the running window. Input that arrives while the window manager
    // is still bringing the window back can go astray, so the copy is made again until the
    // clipboard holds the field's text.
    ASSERT_TRUE(focused(windowId));
    EXPECT_TRUE(waitFor([&] {
        run({"mousemove", "--window", windowId, "370", "250", "click", "1"});
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("ctrl+c"));
        return waitFor([] { return clipboardText() == QStringLiteral("unsaved words"); }, 1000);
    })) << clipboardText().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(waitFor([&] { return visibleWindows("Karvo") == QStringList{windowId}; }));
}

TEST_F(SingleWindow, ACrashedCopyDoesNotStopTheNextLaunch)
{
    QProcess *first = launch();
    ASSERT_FALSE(waitForWindow().isEmpty());
    first->kill();  // no clean-up of any kind
    ASSERT_TRUE(ends(first));
    ASSERT_TRUE(waitFor([&] { return visibleWindows("Karvo").isEmpty(); }));

    QProcess *second = launch();
    const QString windowId = waitForWindow();
    ASSERT_FALSE(windowId.isEmpty()) << "the launch after a crash did not start";
    EXPECT_EQ(second->state(), QProcess::Running);

    // And it answers the next launch in turn.
    QProcess *third = launch();
    ASSERT_TRUE(ends(third));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(visibleWindows("Karvo"), QStringList{windowId});
}

TEST_F(SingleWindow, ALockHeldByAnotherProgramIsLeftAlone)
{
    // Another program has the lock and listens where the running copy would.
    const QByteArray lockPath = QFile::encodeName(runtime + "/karvo-windowed.lock");
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
    QLocalServer impostor;
    impostor.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(impostor.listen(runtime + "/karvo-windowed.sock"));

    QProcess *launchOne = launch();
    const QString windowId = waitForWindow();
    EXPECT_FALSE(windowId.isEmpty()) << "the launch gave way to a program that is not ours";
    EXPECT_EQ(launchOne->state(), QProcess::Running);
    QByteArray said;
    EXPECT_TRUE(waitFor([&] {
        said += launchOne->readAllStandardError();
        return said.contains("[window] another program holds the window lock; running beside it\n");
    })) << said.toStdString();
    // It may have connected to see who listens; it asked nothing of it.
    settle(300);
    while (QLocalSocket *peer = impostor.nextPendingConnection())
        EXPECT_TRUE(peer->readAll().isEmpty());
    ::close(lockFd);
}

}  // namespace
