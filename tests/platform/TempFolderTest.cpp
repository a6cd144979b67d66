#include "platform/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts TMPDIR back as the test found it.
class KeptTmpdir {
public:
    KeptTmpdir() : was_(qEnvironmentVariableIsSet("TMPDIR")), value_(qgetenv("TMPDIR")) {}
    ~KeptTmpdir()
    {
        if (was_)
            qputenv("TMPDIR", value_);
        else
            qunsetenv("TMPDIR");
    }

private:
    bool was_;
    QByteArray value_;
};

}  // namespace

// Qt takes a TMPDIR that names no folder for no folder at all: as root its temporary files
// then go to "/", for anyone else they cannot be made.
TEST(TempFolder, ATmpdirThatCannotBeUsedIsReplacedByTmpAndSaidOnce)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = dir.filePath("a-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);

    struct Case {
        const char *what;
        std::function<void()> set;
        QString used;
        std::string said;  // the line on stderr, empty for none
        bool notRoot = false;
    };
    const QList<Case> cases = {
        {"unset", [] { qunsetenv("TMPDIR"); }, "/tmp", ""},
        {"a folder", [&] { qputenv("TMPDIR", QFile::encodeName(folder)); }, folder, ""},
        {"a folder not there", [&] { qputenv("TMPDIR", QFile::encodeName(folder + "/gone")); }, "/tmp",
         "[warn] TMPDIR " + (folder + "/gone").toStdString() +
             " cannot be used (No such file or directory); temporary files go to /tmp\n"},
        {"a file", [&] { qputenv("TMPDIR", QFile::encodeName(file)); }, "/tmp",
         "[warn] TMPDIR " + file.toStdString() + " cannot be used (not a folder); temporary files go to /tmp\n"},
        // Permissions do not bind root.
        {"a folder that cannot be written", [&] { qputenv("TMPDIR", QFile::encodeName(locked)); }, "/tmp",
         "[warn] TMPDIR " + locked.toStdString() + " cannot be used (Permission denied); temporary files go to /tmp\n",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.notRoot && ::geteuid() == 0)
            continue;
        KeptTmpdir kept;
        c.set();
        const QByteArray before = qgetenv("TMPDIR");
        testing::internal::CaptureStderr();
        EXPECT_EQ(settleTempFolder(), c.used);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        // What Qt and every library that reads TMPDIR now use.
        EXPECT_EQ(QDir::tempPath(), c.used);
        if (!c.said.empty())
            EXPECT_EQ(qgetenv("TMPDIR"), QByteArray("/tmp"));
        else
            EXPECT_EQ(qgetenv("TMPDIR"), before);
        QTemporaryFile temp(QDir::tempPath() + "/karvo_test_XXXXXX");
        ASSERT_TRUE(temp.open()) << temp.errorString().toStdString();
        EXPECT_TRUE(temp.fileName().startsWith(c.used + "/")) << temp.fileName().toStdString();
    }
}
