/*
 * These tests check how the app decides which paths are inputs, using files made in temporary
 * folders with Qt and with POSIX calls (symlink, mkfifo, open). Suffix checks decide which names
 * count as images or PDFs. A folder walk lists usable files with an empty problem and gives a
 * reason for entries it passes over. Names that are not UTF-8 are shown with escapes that map back
 * to their bytes. Expansion of named paths keeps their order and duplicates, and judges each named
 * file by its content. The pairs helper reduces each InputEntry to its path and problem string, so
 * a whole result list can be compared in one EXPECT_EQ.
 */
#include "app/InputPaths.h"
#include "tests/support/AnyNameTempDir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates an empty file. A failed open is a fatal gtest failure, but it only leaves this helper,
// not the calling test.
static void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(InputPaths, SuffixTestsIgnoreCase)
{
    // Each tuple holds a path, the expected isImagePath result and the expected isPdfPath result.
    // Only the last suffix counts, in any case: "scan.pdf.png" is an image, "photo.png.bak" is
    // neither, "scan.pdfx" is neither, and "pdf" with no dot is neither.
    const std::vector<std::tuple<const char *, bool, bool>> cases = {
        {"SCAN.PDF", false, true},       {"photo.JPEG", true, false},
        {"photo.png.bak", false, false}, {"a.TIF", true, false},
        {"a.webp", true, false},         {"a.gif", true, false},
        {"a.tiff", true, false},         {"a.bmp", true, false},
        {"noext", false, false},         {"目录/扫描.Pdf", false, true},
        {"scan.pdf.png", true, false},   {"scan.pdfx", false, false},
        {"pdf", false, false},           {"", false, false},
    };
    for (const auto &[path, image, pdf] : cases) {
        // Streaming the path into the failure message shows which case failed.
        EXPECT_EQ(isImagePath(QString::fromUtf8(path)), image) << path;
        EXPECT_EQ(isPdfPath(QString::fromUtf8(path)), pdf) << path;
    }
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Flattens each entry to (path, problem), so a mismatch prints both lists side by side.
static Entries pairs(const std::vector<InputEntry> &entries)
{
    Entries out;
    for (const InputEntry &e : entries)
        out.emplace_back(e.path, e.problem);
    return out;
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

    const std::string root = QDir(dir.path()).absolutePath().toStdString();
    EXPECT_EQ(pairs(collectFolderFiles(dir.path())), (Entries{{root + "/sub/b.png", ""},
                                                              {root + "/A.png", ""},
                                                              {root + "/b.png", ""},
                                                              {root + "/c.jpg", ""},
                                                              {root + "/doc.PDF", ""}}));
    // A missing folder gives an empty list here. When a missing path is named directly,
    // expandInputPaths reports "no such file" instead.
    EXPECT_TRUE(collectFolderFiles(d.filePath("missing")).empty());
}

// Every entry except the real files is a symlink or a fifo. The walk reports it with a reason when
// its name looks like a picture or it links to a folder, and skips it silently otherwise. Folder
// links come right after the real subfolder's contents, and before the files, which are in name
// order.
TEST(InputPaths, AFolderWalkNamesWhatItPassesOver)
{
    QTemporaryDir dir;
    const std::string root = QDir(dir.path()).absolutePath().toStdString();
    const auto path = [&](const char *name) { return root + "/" + name; };
    QDir(dir.path()).mkpath("sub");
    touch(QString::fromStdString(path("sub/in.png")));
    touch(QString::fromStdString(path("real.png")));
    // A link to a regular file is accepted like the file itself.
    ASSERT_EQ(symlink(path("real.png").c_str(), path("link.png").c_str()), 0);
    // A link back to the folder itself must not make the walk endless.
    ASSERT_EQ(symlink(root.c_str(), path("up").c_str()), 0);
    // A folder link with an image suffix is reported, not followed, so sub/in.png is listed only
    // once.
    ASSERT_EQ(symlink(path("sub").c_str(), path("sub.png").c_str()), 0);
    ASSERT_EQ(symlink(path("gone.png").c_str(), path("dangling.png").c_str()), 0);
    // A link that points to itself is reported as a loop, not as a missing file.
    ASSERT_EQ(symlink(path("loop.pdf").c_str(), path("loop.pdf").c_str()), 0);
    // A fifo must be judged without being opened, because opening it for reading blocks until a
    // writer appears.
    ASSERT_EQ(mkfifo(path("fifo.png").c_str(), 0600), 0);
    // /dev/null is a character device, so it is not a regular file.
    ASSERT_EQ(symlink("/dev/null", path("device.jpg").c_str()), 0);
    // Not named as pictures: nobody meant these.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
    // A hidden name stays silent even though it is a dangling link with a picture suffix.
    ASSERT_EQ(symlink(path("gone.png").c_str(), path(".hidden.png").c_str()), 0);

    EXPECT_EQ(pairs(collectFolderFiles(dir.path())), (Entries{{path("sub/in.png"), ""},
                                                              {path("sub.png"), "symbolic link to a folder"},
                                                              {path("up"), "symbolic link to a folder"},
                                                              {path("dangling.png"), "no such file"},
                                                              {path("device.jpg"), "not a regular file"},
                                                              {path("fifo.png"), "not a regular file"},
                                                              {path("link.png"), ""},
                                                              {path("loop.pdf"), "symbolic link loop"},
                                                              {path("real.png"), ""}}));
}

TEST(InputPaths, NamesThatAreNotUtf8AreFoundAndShownSoTheyMapBackToTheirBytes)
{
    AnyNameTempDir dir;
    const std::string root = dir.bytes().toStdString();
    // mkdir takes raw bytes, so the folder gets a name that is not valid UTF-8.
    ASSERT_EQ(mkdir((root + "/d\xe9").c_str(), 0700), 0);
    struct Case {
        std::string bytes;  // the name on disk
        std::string shown;  // how a run names it
    };
    // In the shown form each byte that is not UTF-8 becomes a backslash-x escape, and a real
    // backslash is doubled. So the on-disk name back\slash.png is shown as back\\slash.png and
    // cannot be confused with an escape.
    const Case cases[] = {
        {"d\xe9/in.png", "d\\xe9/in.png"},  {"back\\slash.png", "back\\\\slash.png"},
        {"caf\xe9.png", "caf\\xe9.png"},    {"ok.png", "ok.png"},
        {"\xff\xfe.png", "\\xff\\xfe.png"},
    };
    Entries want;
    for (const Case &c : cases) {
        // A raw open with the exact bytes avoids any QString conversion. O_EXCL makes a name clash
        // fail instead of reusing a file.
        const int fd = ::open((root + "/" + c.bytes).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << c.shown;
        ::close(fd);
        // The array order is also the expected walk order, with the subfolder's file first.
        want.emplace_back(root + "/" + c.shown, "");
    }
    EXPECT_EQ(pairs(collectFolderFiles(QString::fromStdString(root))), want);
    // Named one by one, in the form a run shows them, they are found again.
    std::vector<std::string> named;
    for (const Case &c : cases)
        named.push_back(root + "/" + c.shown);
    // Feeding the shown names back in finds the same files, so the shown form round-trips to the
    // bytes.
    EXPECT_EQ(pairs(expandInputPaths(named)), want);
    // A folder named in its escaped form is found and walked too.
    EXPECT_EQ(pairs(expandInputPaths({root + "/d\\xe9"})), (Entries{{root + "/d\\xe9/in.png", ""}}));
}

TEST(InputPaths, ExpansionKeepsOrderAndAnswersEveryNamedPath)
{
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkpath("f");
    touch(d.filePath("f/x.png"));
    touch(d.filePath("one.png"));
    touch(d.filePath("notes.txt"));
    const std::string root = QDir(dir.path()).absolutePath().toStdString();
    // Named inputs keep their order and duplicates (one.png twice). The folder f is expanded in
    // place. The text file and the missing path are reported instead of being dropped.
    const auto out = expandInputPaths(
        {root + "/one.png", root + "/notes.txt", root + "/missing.png", root + "/f", root + "/one.png"});
    EXPECT_EQ(pairs(out), (Entries{{root + "/one.png", ""},
                                   {root + "/notes.txt", "not an image or PDF file"},
                                   {root + "/missing.png", "no such file"},
                                   {root + "/f/x.png", ""},
                                   {root + "/one.png", ""}}));
}

// A file named on the command line is a picture by what it holds, whatever its name says,
// among several inputs as when it is the only one.
TEST(InputPaths, NamedFilesAreToldByTheirContent)
{
    QTemporaryDir dir;
    const std::string root = QDir(dir.path()).absolutePath().toStdString();
    const auto path = [&](const char *name) { return root + "/" + name; };
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // PNG data saved under a .tga name is accepted because its content is read, not its name.
    ASSERT_TRUE(picture.save(QString::fromStdString(path("x.tga")), "PNG"));
    ASSERT_TRUE(picture.save(QString::fromStdString(path("icon.ico")), "ICO"));
    // The ASSERT inside this lambda only returns from the lambda on failure.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(QString::fromStdString(path(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("dots.pbm", "P1\n2 2\n1 0\n0 1\n");
    // An uncompressed true-colour TGA of one white pixel.
    write("one.tga", QByteArray::fromHex("000002000000000000000000010001001800") + QByteArray(3, '\xff'));
    write("notes.txt", "nothing to see\n");
    // A .tga name over plain text is still rejected, since the content decides.
    write("notes.tga", "nothing to see either\n");
    const auto out = expandInputPaths(
        {path("x.tga"), path("icon.ico"), path("dots.pbm"), path("one.tga"), path("notes.txt"), path("notes.tga")});
    EXPECT_EQ(pairs(out), (Entries{{path("x.tga"), ""},
                                   {path("icon.ico"), ""},
                                   {path("dots.pbm"), ""},
                                   {path("one.tga"), ""},
                                   {path("notes.txt"), "not an image or PDF file"},
                                   {path("notes.tga"), "not an image or PDF file"}}));
}

TEST(InputPaths, PathsThatAreNoReadableFilesAreNamedWithTheirReason)
{
    QTemporaryDir dir;
    QDir d(dir.path());
    const std::string root = QDir(dir.path()).absolutePath().toStdString();
    const auto path = [&](const char *name) { return root + "/" + name; };
    ASSERT_EQ(symlink(path("loop.png").c_str(), path("loop.png").c_str()), 0);
    // ping.png and pong.png point at each other, and that two-link cycle is reported as a loop
    // too. Only ping.png is named.
    ASSERT_EQ(symlink(path("ping.png").c_str(), path("pong.png").c_str()), 0);
    ASSERT_EQ(symlink(path("pong.png").c_str(), path("ping.png").c_str()), 0);
    ASSERT_EQ(symlink(path("gone.png").c_str(), path("dangling.png").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo.png").c_str(), 0600), 0);
    // Reading /dev/zero would never end, so the device must be rejected by its type alone.
    ASSERT_EQ(symlink("/dev/zero", path("device.png").c_str()), 0);

    // Each of these would have hung or been dropped without a word; none is opened here.
    const Entries want = {
        {path("loop.png"), "symbolic link loop"},   {path("ping.png"), "symbolic link loop"},
        {path("dangling.png"), "no such file"},     {path("fifo.png"), "not a regular file"},
        {path("device.png"), "not a regular file"},
    };
    // The inputs are built from want, so the order of the inputs and of the expectations always
    // lines up.
    std::vector<std::string> given;
    for (const auto &w : want)
        given.push_back(w.first);
    EXPECT_EQ(pairs(expandInputPaths(given)), want);
}
