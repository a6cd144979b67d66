#include "platform/FileWriting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(FreshFile, TakesTheNameOrTheNextFreeOneAndNeverReplaces)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString first = writeFreshFile(folder, "report", ".pdf", "one");
    EXPECT_EQ(first, folder + "/report.pdf");
    {
        QFile taken(folder + "/report_1.pdf");
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
    }
    EXPECT_EQ(writeFreshFile(folder, "report", ".pdf", "two"), folder + "/report_2.pdf");
    EXPECT_EQ(writeFreshFile(folder, "report", ".pdf", "three"), folder + "/report_3.pdf");

    EXPECT_EQ(readAll(folder + "/report.pdf"), "one");
    EXPECT_EQ(readAll(folder + "/report_1.pdf"), "someone else's");
    EXPECT_EQ(readAll(folder + "/report_2.pdf"), "two");
    EXPECT_EQ(readAll(folder + "/report_3.pdf"), "three");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4) << "a temporary file was left";
}

TEST(FreshFile, ANewFileGetsTheModeTheUmaskGives)
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(027);
    const QString path = writeFreshFile(dir.path(), "a", ".pdf", "x");
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FreshFile, AFolderThatCannotBeWrittenGivesAnError)
{
    QString error;
    EXPECT_TRUE(writeFreshFile("/nonexistent/folder", "a", ".pdf", "x", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ReplacingFile, ReplacesWhatIsThereAndLeavesNothingBeside)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/export.csv";
    ASSERT_TRUE(writeReplacing(path, "old"));
    ASSERT_TRUE(writeReplacing(path, "new, longer"));
    EXPECT_EQ(readAll(path), "new, longer");
    {
        // A file that is never committed leaves the one there as it was.
        ReplacingFile abandoned(path);
        ASSERT_TRUE(abandoned.open());
        ASSERT_TRUE(abandoned.write("half"));
    }
    EXPECT_EQ(readAll(path), "new, longer");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.csv"});

    QString error;
    EXPECT_FALSE(writeReplacing(dir.path() + "/missing/export.csv", "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

// Private files are the owner's alone whatever the umask says; shared ones follow it.
TEST(FileWriting, PrivateFilesAreTheOwnersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
    };
    const mode_t previous = ::umask(0);
    const QString fresh = writeFreshFile(dir.path(), "result", ".txt", "text", nullptr, FileAccess::Private);
    const QString replaced = dir.path() + "/history.json";
    const bool written = writeReplacing(replaced, "[]", nullptr, FileAccess::Private);
    const QString shared = writeFreshFile(dir.path(), "shared", ".pdf", "x");
    ::umask(previous);
    ASSERT_FALSE(fresh.isEmpty());
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(modeOf(replaced), 0600u);
    EXPECT_EQ(modeOf(shared), 0666u);
}
