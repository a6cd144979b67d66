// The windowed application as a process under Xvfb: it opens its window, recognises an image
// opened from the toolbar through the file dialog (typed in with real keys), saves it into the
// history, and keeps its settings across a restart.
#include "../capture/XInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace xinput;

namespace {

// Runs xdotool to completion and returns its trimmed standard output. It waits up to a minute; on
// failure or timeout, whatever was printed, possibly nothing, is returned.
QString xdotoolOutput(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The id of the visible top-level window with exactly this title, or empty.
QString findWindow(const QString &title)
{
    QString id;
    waitFor([&] {
        // The ^ and $ anchors make the --name pattern match the whole title rather than a part of
        // it, and only the first id listed is kept.
        id = xdotoolOutput({"search", "--onlyvisible", "--name", "^" + title + "$"}).section('\n', 0, 0);
        return !id.isEmpty();
    });
    return id;
}

// Builds a rectangle from the KEY=value lines that getwindowgeometry --shell prints. Other keys
// are ignored, and a failed call leaves a default QRect.
QRect geometryOf(const QString &id)
{
    QRect r;
    for (const QString &line : xdotoolOutput({"getwindowgeometry", "--shell", id}).split('\n')) {
        // Everything after the first '=' is the value, so "WIDTH=740" gives 740.
        const QString value = line.section('=', 1);
        if (line.startsWith("X="))
            r.moveLeft(value.toInt());
        else if (line.startsWith("Y="))
            r.moveTop(value.toInt());
        else if (line.startsWith("WIDTH="))
            r.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            r.setHeight(value.toInt());
    }
    return r;
}

class WindowProcess : public ::testing::Test {
protected:
    // Each test gets a fresh temporary home and XDG directories, so the launched program reads and
    // writes settings and history there. Removing QT_QPA_PLATFORM lets the child choose its own
    // platform instead of inheriting the runner's.
    void SetUp() override
    {
        root = dir.path();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.remove("QT_QPA_PLATFORM");
        // This is the settings file that the test seeds before launch and inspects after each
        // close.
        ini = root + "/config/Vellant/Quenby.ini";
    }
    void start()
    {
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(KARVO_WINDOW_DRIVER), QStringList());
        ASSERT_TRUE(app.waitForStarted(60000));
        // Waiting for the titled window is the readiness check; the process merely starting does
        // not mean it can take input.
        windowId = findWindow("Karvo");
        ASSERT_FALSE(windowId.isEmpty()) << "no window titled Karvo";
    }
    // Closes the window the way a user does; the program then ends on its own.
    int closeWindow()
    {
        // windowactivate --sync raises the window before the key is sent. --clearmodifiers stops
        // held modifiers from altering alt+F4.
        run({"windowactivate", "--sync", windowId, "key", "--clearmodifiers", "alt+F4"});
        waitFor([&] { return app.state() == QProcess::NotRunning; });
        // If the program is still running when waitFor gives up, it is killed and -1 is reported,
        // the same as a crash.
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
            return -1;
        }
        return app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
    }

    QTemporaryDir dir;
    QString root, ini, windowId;
    QProcessEnvironment env;
    QProcess app;
};

}  // namespace

TEST_F(WindowProcess, OpensRecognisesAFileAndKeepsSettingsAcrossRestarts)
{
    {
        // The block scope destroys the QSettings object, writing the file, before the program
        // starts and reads it.
        QSettings seed(ini, QSettings::IniFormat);
        seed.setValue("defaults_20260624_clean_ui_applied", true);
        seed.setValue("auto_save", true);
        seed.setValue("auto_save_path", root + "/autosave");
        seed.setValue("layout_strategy", "single_line");
        seed.setValue("hotkey", "alt+q");
        seed.setValue("custom_api_key", "sk-private");
    }

    start();
    const QRect frame = geometryOf(windowId);
    EXPECT_EQ(frame.size(), QSize(740, 460));

    // "导入文件", the fourth of six equal toolbar buttons (coordinates inside the window).
    const int buttonWidth = (740 - 28 - 12 - 25) / 6;
    // With buttonWidth = 675/6 = 112, x = 14+6+3*117+56 = 427 and y = 29. This is the centre of
    // the fourth button, relative to the window.
    const QPoint fileButton(14 + 6 + 3 * (buttonWidth + 5) + buttonWidth / 2, 12 + 5 + 12);
    run({"mousemove", "--window", windowId, QString::number(fileButton.x()), QString::number(fileButton.y()), "sleep",
         "0.1", "click", "1"});
    const QString dialog = findWindow(QStringLiteral("选择图片或 PDF"));
    ASSERT_FALSE(dialog.isEmpty()) << "the file dialog did not open";
    // Its name field takes the keys once the dialog has the focus.
    ASSERT_TRUE(waitFor([&] { return xdotoolOutput({"getwindowfocus"}) == dialog; })) << "the file dialog has no focus";
    run({"type", "--delay", "15", QStringLiteral(KARVO_SOURCE_DIR "/resources/samples/sample.png")});
    key("Return");

    const QString history = root + "/data/Karvo/history/history.json";
    QJsonArray entries;
    // The file is polled until it parses to a non-empty array; a missing or half-written file
    // counts as not ready yet.
    waitFor([&] {
        QFile file(history);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        entries = QJsonDocument::fromJson(file.readAll()).array();
        return !entries.isEmpty();
    });
    ASSERT_EQ(entries.size(), 1) << "no history entry appeared";
    const QString content = entries[0].toObject().value("content").toString();
    EXPECT_TRUE(content.contains("Karvo")) << content.toStdString();
    EXPECT_TRUE(content.contains("2026")) << content.toStdString();
    // The entry's "text" field names a file whose contents must equal the stored content.
    QFile text(entries[0].toObject().value("text").toString());
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), content);

    EXPECT_EQ(closeWindow(), 0);

    // The store is checked twice, after the first close and after a restart. theme_mode and
    // coord_mode were never seeded, so the program itself must write them. The file must also stay
    // closed to group and other users.
    const auto checkStore = [&] {
        QSettings s(ini, QSettings::IniFormat);
        EXPECT_EQ(s.value("layout_strategy").toString(), QStringLiteral("single_line"));
        EXPECT_EQ(s.value("hotkey").toString(), QStringLiteral("alt+q"));
        EXPECT_TRUE(s.value("auto_save").toBool());
        EXPECT_EQ(s.value("custom_api_key").toString(), QStringLiteral("sk-private"));
        EXPECT_EQ(s.value("theme_mode").toString(), QStringLiteral("gray"));
        EXPECT_FALSE(s.value("coord_mode").toBool());
        const QFileDevice::Permissions p = QFile(ini).permissions();
        EXPECT_FALSE(
            p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    };
    checkStore();

    // Relaunching without seeding again shows the values survive a second run.
    start();
    EXPECT_EQ(closeWindow(), 0);
    checkStore();
}
