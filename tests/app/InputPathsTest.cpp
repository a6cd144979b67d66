#include "app/InputPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

static void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(InputPaths, SuffixTestsIgnoreCase)
{
    const std::vector<std::tuple<const char *, bool, bool>> cases = {
        {"SCAN.PDF", false, true}, {"photo.JPEG", true, false}, {"photo.png.bak", false, false},
        {"a.TIF", true, false},    {"a.webp", true, false},     {"a.gif", true, false},
        {"a.tiff", true, false},   {"a.bmp", true, false},      {"noext", false, false},
    };
    for (const auto &[path, image, pdf] : cases) {
        EXPECT_EQ(isImagePath(path), image) << path;
        EXPECT_EQ(isPdfPath(path), pdf) << path;
    }
}

TEST(InputPaths, FolderListsSubfoldersFirstInCaseInsensitiveOrder)
{
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkpath("sub");
    d.mkpath(".hidden");
    touch(d.filePath("c.jpg"));
    touch(d.filePath("b.png"));
    touch(d.filePath("A.png"));
    touch(d.filePath("notes.txt"));
    touch(d.filePath(".secret.png"));
    touch(d.filePath("sub/b.png"));
    touch(d.filePath(".hidden/x.png"));
    touch(d.filePath("doc.PDF"));
    // A link back to the folder itself must not make the walk endless.
    ASSERT_EQ(symlink(dir.path().toLocal8Bit().constData(), d.filePath("loop").toLocal8Bit().constData()), 0);

    const auto files = collectFolderFiles(dir.path());
    const std::string root = QDir(dir.path()).absolutePath().toStdString();
    EXPECT_EQ(files, (std::vector<std::string>{root + "/sub/b.png", root + "/A.png", root + "/b.png",
                                               root + "/c.jpg", root + "/doc.PDF"}));
    EXPECT_TRUE(collectFolderFiles(d.filePath("missing")).empty());
}

TEST(InputPaths, ExpansionKeepsOrderAndDropsOthers)
{
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkpath("f");
    touch(d.filePath("f/x.png"));
    touch(d.filePath("one.png"));
    touch(d.filePath("notes.txt"));
    const std::string root = QDir(dir.path()).absolutePath().toStdString();
    const auto out = expandInputPaths({root + "/one.png", root + "/notes.txt", root + "/missing.png", root + "/f",
                                       root + "/one.png"});
    EXPECT_EQ(out, (std::vector<std::string>{root + "/one.png", root + "/f/x.png", root + "/one.png"}));
}
