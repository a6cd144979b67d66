// Which folders the save dialogs may propose, against real folders: a private home, a
// folder under a plain file, and /proc, where no one can create a file.
#include "features/SaveFolder.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace features;

namespace {

class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tmp.path();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
        QFile file(home + QStringLiteral("/plain"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir tmp;
    QString home;
};

}  // namespace

TEST_F(SaveFolderTest, WritableMeansAFileCanBeMadeThere)
{
    EXPECT_TRUE(isWritableFolder(home));
    EXPECT_FALSE(isWritableFolder(QString()));
    EXPECT_FALSE(isWritableFolder(home + QStringLiteral("/missing")));
    EXPECT_FALSE(isWritableFolder(home + QStringLiteral("/plain")));
    EXPECT_FALSE(isWritableFolder(QStringLiteral("/proc")));
    // The probe leaves nothing behind.
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("plain")});
}

TEST_F(SaveFolderTest, FallbackIsTheDocumentsFolderElseHome)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_EQ(documents, home + QStringLiteral("/Documents"));
    EXPECT_EQ(fallbackSaveFolder(), home);
    QDir().mkpath(documents);
    EXPECT_EQ(fallbackSaveFolder(), documents);
}

TEST_F(SaveFolderTest, ProposalsKeepWritableFoldersAndMoveTheOthers)
{
    struct Case {
        QString proposed;
        QString expected;
    };
    const Case cases[] = {
        {home + QStringLiteral("/a.txt"), home + QStringLiteral("/a.txt")},
        // A folder that is not there (the auto-save root before the first save) is not made.
        {home + QStringLiteral("/Karvo历史/new/b.pdf"), home + QStringLiteral("/b.pdf")},
        {QStringLiteral("/proc/c_ocr.pdf"), home + QStringLiteral("/c_ocr.pdf")},
        {QStringLiteral("/proc/not/there/d.csv"), home + QStringLiteral("/d.csv")},
        {home + QStringLiteral("/plain/e.xlsx"), home + QStringLiteral("/e.xlsx")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(writableSaveProposal(c.proposed), c.expected) << c.proposed.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Karvo历史")));
}
