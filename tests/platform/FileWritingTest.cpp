/*
 * These tests cover the file-writing layer. writeFreshFile and FreshFile create a file under the
 * first free name (stem, stem_1, …) and never replace anything. writeReplacing and ReplacingFile
 * swap a file's content as a whole, write through symbolic links and keep the mode. HiddenTempFile
 * is the temporary file both commit. claimFreeName's search order is driven by a claim callback,
 * not a real folder, and writePicture is checked for format choice. The mode tests set the umask
 * around the call and restore it at once. Entry counts catch leftover temporaries.
 */
#include "platform/FileWriting.h"
#include "../support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

TEST(FreshFile, TakesTheNameOrTheNextFreeOneAndNeverReplaces)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The first write finds the plain name free and takes it.
    const QString first = writeFreshFile(folder, "report", ".pdf", "one");
    EXPECT_EQ(first, folder + "/report.pdf");
    {
        QFile taken(folder + "/report_1.pdf");
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
    }
    // This call tries report.pdf (taken by the first write), then report_1.pdf (taken by the file
    // above), then gets report_2.pdf.
    EXPECT_EQ(writeFreshFile(folder, "report", ".pdf", "two"), folder + "/report_2.pdf");
    EXPECT_EQ(writeFreshFile(folder, "report", ".pdf", "three"), folder + "/report_3.pdf");

    EXPECT_EQ(fileBytes(folder + "/report.pdf"), "one");
    EXPECT_EQ(fileBytes(folder + "/report_1.pdf"), "someone else's");
    EXPECT_EQ(fileBytes(folder + "/report_2.pdf"), "two");
    EXPECT_EQ(fileBytes(folder + "/report_3.pdf"), "three");
    // QDir::Hidden is included so that a leftover dot-named temporary would be counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4) << "a temporary file was left";
}

TEST(FreshFile, ANewFileGetsTheModeTheUmaskGives)
{
    QTemporaryDir dir;
    // With umask 027, the default 0666 becomes 0666 & ~027 = 0640, which is the mode checked
    // below.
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
    // A folder that does not exist gives an empty path, with the reason stored in error.
    EXPECT_TRUE(writeFreshFile("/nonexistent/folder", "a", ".pdf", "x", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ReplacingFile, ReplacesWhatIsThereAndLeavesNothingBeside)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/export.csv";
    ASSERT_TRUE(writeReplacing(path, "old"));
    // The second content is longer, so a file left holding parts of both would show here.
    ASSERT_TRUE(writeReplacing(path, "new, longer"));
    EXPECT_EQ(fileBytes(path), "new, longer");
    {
        // A file that is never committed leaves the one there as it was.
        ReplacingFile abandoned(path);
        // This file is opened and written but never committed, so its destructor must discard the
        // temporary without touching export.csv.
        ASSERT_TRUE(abandoned.open());
        ASSERT_TRUE(abandoned.write("half"));
    }
    EXPECT_EQ(fileBytes(path), "new, longer");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.csv"});

    QString error;
    // A missing parent folder gives false, with a reason.
    EXPECT_FALSE(writeReplacing(dir.path() + "/missing/export.csv", "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

// Private files are the owner's alone whatever the umask says; shared ones follow it.
TEST(FileWriting, PrivateFilesAreTheOwnersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    // A failed stat gives 0777, so a missing file fails every mode check instead of passing one.
    const auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0777u;
    };
    // Under umask 0, any mode narrower than 0666 must come from FileAccess::Private.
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
    // A shared file gets the full 0666 under umask 0, which shows that only Private narrows the
    // mode.
    EXPECT_EQ(modeOf(shared), 0666u);
}

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    // The 07777 mask keeps the setuid, setgid and sticky bits too, so an extra bit would make a
    // comparison fail. A failed stat gives 0.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool isLink(const QString &path)
{
    struct stat st {};
    // lstat looks at the link itself, not at what it leads to.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

void makeLink(const QString &to, const QString &at)
{
    // A link is made at `at` leading to `to`. A relative `to` is resolved from the link's folder
    // when the link is followed.
    ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

QStringList everything(const QString &folder)
{
    // QDir::System also lists links that lead nowhere, so a dangling or looping link is still
    // counted.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// A file the user names is opened for writing as a file: a link there (a dotfile kept in a
// repository, a document linked into another folder) is written through, and the link stays.
TEST(ReplacingFile, WritesThroughSymbolicLinksToTheFileTheyLeadTo)
{
    struct Case {
        const char *what;
        QString link;    // relative to the link folder
        QString target;  // the file written, relative to the target folder
        std::function<void(const QString &links, const QString &targets)> make;
    };
    const QList<Case> cases = {
        {"absolute link", "doc.pdf", "real.pdf",
         [](const QString &links, const QString &targets) { makeLink(targets + "/real.pdf", links + "/doc.pdf"); }},
        {"relative link", "doc.pdf", "real.pdf",
         [](const QString &links, const QString &targets) {
             // The link text is "../targets/real.pdf", resolved from the links folder.
             makeLink("../" + QFileInfo(targets).fileName() + "/real.pdf", links + "/doc.pdf");
         }},
        {"a link to a link", "doc.pdf", "real.pdf",
         [](const QString &links, const QString &targets) {
             makeLink(targets + "/middle.pdf", links + "/doc.pdf");
             // middle.pdf leads on to real.pdf, resolved inside the targets folder.
             makeLink("real.pdf", targets + "/middle.pdf");
         }},
        // Opening for writing creates what a link leads to when it is not there yet.
        {"a link to a file not there yet", "doc.pdf", "new.pdf",
         [](const QString &links, const QString &targets) { makeLink(targets + "/new.pdf", links + "/doc.pdf"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString links = dir.filePath("links");
        const QString targets = dir.filePath("targets");
        ASSERT_TRUE(QDir().mkpath(links) && QDir().mkpath(targets));
        {
            QFile old(targets + "/real.pdf");
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old content");
        }
        // A mode other than the default makes it visible whether the replacement kept the old
        // file's mode.
        ASSERT_EQ(::chmod(QFile::encodeName(targets + "/real.pdf").constData(), 0640), 0);
        c.make(links, targets);
        // The link folder is recorded before the write, so a temporary left beside the link would
        // show as a difference.
        const QStringList linksBefore = everything(links);

        QString error;
        ASSERT_TRUE(writeReplacing(links + "/" + c.link, "%PDF-new", &error)) << error.toStdString();
        // The link must still be a link afterwards, not replaced by a regular file.
        EXPECT_TRUE(isLink(links + "/" + c.link));
        EXPECT_EQ(fileBytes(links + "/" + c.link), "%PDF-new");
        EXPECT_EQ(fileBytes(targets + "/" + c.target), "%PDF-new");
        // The file replaced keeps its mode; nothing is left beside the link or the file.
        if (c.target == "real.pdf") {
            EXPECT_EQ(modeOf(targets + "/real.pdf"), 0640u);
        }
        EXPECT_EQ(everything(links), linksBefore);
        QStringList expected{"real.pdf"};
        if (c.target != "real.pdf")
            expected << c.target;
        // Only the link-to-link case makes middle.pdf. Both checks are made so that it counts as
        // expected whether or not what it leads to exists.
        if (QFileInfo::exists(targets + "/middle.pdf") || isLink(targets + "/middle.pdf"))
            expected << "middle.pdf";
        expected.sort();
        EXPECT_EQ(everything(targets), expected);
    }
}

TEST(ReplacingFile, AReplacedFileKeepsItsModeAndALoopIsAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    ASSERT_TRUE(writeReplacing(path, "one"));
    // The umask 022 set next would give a new file 0644. The replaced file must stay 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const mode_t previous = ::umask(022);
    const bool written = writeReplacing(path, "two");
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(path), 0600u) << "a private file became readable by others";

    const QString loop = dir.filePath("loop.txt");
    // The link leads to itself, so opening it fails with ELOOP.
    makeLink(loop, loop);
    QString error;
    EXPECT_FALSE(writeReplacing(loop, "x", &error));
    // The reason is the system's ELOOP text, decoded from the local 8-bit encoding.
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ELOOP)));
    EXPECT_TRUE(isLink(loop));
}

// Written without a name where the file system allows: a process killed while it writes
// leaves nothing in the folder.
TEST(FreshFile, NothingIsInTheFolderUntilTheFileHasItsName)
{
    QTemporaryDir dir;
    FreshFile file(dir.path(), "report_ocr", ".pdf");
    ASSERT_TRUE(file.open());
    // The data is 19 bytes long, and all of it must be accepted before commit.
    ASSERT_EQ(file.device()->write("%PDF-1.4 half of it"), 19);
    // Before commit, the folder holds no entry at all.
    EXPECT_EQ(everything(dir.path()), QStringList()) << "a kill now would leave this behind";
    // commit gives the final path, here the plain name because it is free.
    EXPECT_EQ(file.commit(), dir.filePath("report_ocr.pdf"));
    EXPECT_EQ(everything(dir.path()), QStringList{"report_ocr.pdf"});
}

// Where a file cannot be made without a name, the named one is the owner's alone while it is
// written and takes the mode it should have with its name.
TEST(HiddenTempFile, ANamedOneIsPrivateUntilItIsNamed)
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(0);
    // 0666 is the mode the file should have once named; umask 0 shows that the hidden stage is
    // narrowed to 0600 regardless.
    HiddenTempFile temp = HiddenTempFile::createNamed(dir.path(), "scan_ocr.pdf", 0666);
    ::umask(previous);
    ASSERT_GE(temp.fd(), 0);
    ASSERT_FALSE(temp.isUnnamed());
    const QString hidden = QFile::decodeName(temp.path());
    EXPECT_TRUE(QFileInfo(hidden).fileName().startsWith(".scan_ocr.pdf.")) << hidden.toStdString();
    EXPECT_EQ(modeOf(hidden), 0600u);
    // linkAs gives 0 on success. The final name then has the full 0666.
    ASSERT_EQ(temp.linkAs(QFile::encodeName(dir.filePath("scan_ocr.pdf"))), 0);
    EXPECT_EQ(modeOf(dir.filePath("scan_ocr.pdf")), 0666u);
    // discard removes the hidden name, leaving only the final file.
    temp.discard();
    EXPECT_EQ(everything(dir.path()), QStringList{"scan_ocr.pdf"});
}

// What a killed run left (".NAME.XXXXXXXX.tmp", named so by this program) is removed by the
// next file written for that name in that folder; nothing else is.
TEST(HiddenTempFile, LeftoversOfKilledRunsGoWithTheNextWriteAndNothingElse)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Each leftover is a regular file holding "left", except the link case.
    const auto plain = [&](const QString &name) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left");
    };
    struct Entry {
        QString name;
        bool removed;
        std::function<void()> make;
    };
    // live is declared before entries and assigned after them, so the leftovers exist before this
    // run's own hidden file does.
    HiddenTempFile live;
    const QList<Entry> entries = {
        {".report_ocr.pdf.0a1b2c3d.tmp", true, [&] { plain(".report_ocr.pdf.0a1b2c3d.tmp"); }},
        {".report_ocr.pdf.ffffffff.tmp", true, [&] { plain(".report_ocr.pdf.ffffffff.tmp"); }},
        // Not of this program's naming, or not for this name.
        {".report_ocr.pdf.0a1b2c3.tmp", false, [&] { plain(".report_ocr.pdf.0a1b2c3.tmp"); }},
        {".report_ocr.pdf.0A1B2C3D.tmp", false, [&] { plain(".report_ocr.pdf.0A1B2C3D.tmp"); }},
        {".report_ocr.pdf.0a1b2c3d.tmp.keep", false, [&] { plain(".report_ocr.pdf.0a1b2c3d.tmp.keep"); }},
        {".other.pdf.0a1b2c3d.tmp", false, [&] { plain(".other.pdf.0a1b2c3d.tmp"); }},
        {"report_ocr.pdf.0a1b2c3d.tmp", false, [&] { plain("report_ocr.pdf.0a1b2c3d.tmp"); }},
        // A link is never followed or removed, whatever its name.
        {".report_ocr.pdf.12345678.tmp", false,
         [&] { makeLink(folder + "/elsewhere", folder + "/.report_ocr.pdf.12345678.tmp"); }},
        {"elsewhere", false, [&] { plain("elsewhere"); }},
    };
    for (const Entry &e : entries)
        e.make();
    // A run writing now holds its file locked.
    live = HiddenTempFile::createNamed(folder, "report_ocr.pdf", 0666);
    ASSERT_GE(live.fd(), 0);
    const QString liveName = QFileInfo(QFile::decodeName(live.path())).fileName();

    // Writing report_ocr.pdf is what triggers the cleanup of leftovers for that name in that
    // folder.
    ASSERT_EQ(writeFreshFile(folder, "report_ocr", ".pdf", "%PDF"), folder + "/report_ocr.pdf");
    // The live run's hidden file must survive, together with every entry whose name or kind does
    // not qualify.
    QStringList expected{"report_ocr.pdf", liveName};
    for (const Entry &e : entries)
        if (!e.removed)
            expected << e.name;
    expected.sort();
    EXPECT_EQ(everything(folder), expected);
    // The link's target is untouched, so the link was neither followed nor removed.
    EXPECT_EQ(fileBytes(folder + "/elsewhere"), "left");

    // Another user's file of that naming is not this user's to remove (only root can make one).
    if (::geteuid() != 0)
        return;
    plain(".report_ocr.pdf.87654321.tmp");
    // The file is made to belong to another user.
    ASSERT_EQ(::chown(QFile::encodeName(folder + "/.report_ocr.pdf.87654321.tmp").constData(), 65534, 65534), 0);
    // Nothing is removed, and the count given is 0.
    EXPECT_EQ(removeLeftoverTempFiles(folder, "report_ocr.pdf"), 0);
    EXPECT_TRUE(QFile::exists(folder + "/.report_ocr.pdf.87654321.tmp"));
    live.discard();
    // After discard, the live run's file is gone, so this call has nothing left to remove either.
    EXPECT_EQ(removeLeftoverTempFiles(folder, "report_ocr.pdf"), 0) << "the live file was removed by its writer";
}

TEST(FreeName, NamesAreTriedInOrderUntilOneIsClaimed)
{
    // What each claim answers, by name; a name not listed is free.
    struct Row {
        const char *what;
        QString stem, suffix;
        int firstNumber;
        // answers maps a full path to what the claim gives. A path not listed is claimed.
        std::map<QString, NameClaim> answers;
        QString claimed;  // empty: none
        QStringList tried;
    } const rows[] = {
        {"free at once", "report", ".pdf", 1, {}, "/f/report.pdf", {"/f/report.pdf"}},
        {"numbered from 1",
         "report",
         ".pdf",
         1,
         {{"/f/report.pdf", NameClaim::Taken}, {"/f/report_1.pdf", NameClaim::Taken}},
         "/f/report_2.pdf",
         {"/f/report.pdf", "/f/report_1.pdf", "/f/report_2.pdf"}},
        {"numbered from 2", "base", "", 2, {{"/f/base", NameClaim::Taken}}, "/f/base_2", {"/f/base", "/f/base_2"}},
        {"a failure ends the search",
         "a",
         ".txt",
         1,
         {{"/f/a.txt", NameClaim::Taken}, {"/f/a_1.txt", NameClaim::Failed}},
         "",
         {"/f/a.txt", "/f/a_1.txt"}},
        {"a stem holding arg markers",
         "x%1%2",
         ".png",
         1,
         {{"/f/x%1%2.png", NameClaim::Taken}},
         "/f/x%1%2_1.png",
         {"/f/x%1%2.png", "/f/x%1%2_1.png"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QStringList tried;
        QString why;
        // The callback records each path tried and gives the scripted answer. A failure message is
        // set only for NameClaim::Failed.
        const QString claimed = claimFreeName(
            "/f", row.stem, row.suffix, row.firstNumber,
            [&](const QString &path, QString &failure) {
                tried << path;
                const auto answer = row.answers.find(path);
                if (answer == row.answers.end())
                    return NameClaim::Claimed;
                if (answer->second == NameClaim::Failed)
                    failure = "disk on fire";
                return answer->second;
            },
            why);
        EXPECT_EQ(claimed, row.claimed);
        EXPECT_EQ(tried, row.tried);
        // why stays empty on success and carries the callback's message after a failure.
        EXPECT_EQ(why, claimed.isEmpty() ? QString("disk on fire") : QString());
    }

    // Every name taken: the search ends after stem_9999 and says so.
    QString last, why;
    // Every claim gives Taken: the search tries full.md, then full_1.md through full_9999.md, and
    // then stops with an empty result.
    EXPECT_TRUE(claimFreeName(
                    "/f", "full", ".md", 1,
                    [&](const QString &path, QString &) {
                        last = path;
                        return NameClaim::Taken;
                    },
                    why)
                    .isEmpty());
    EXPECT_EQ(last, "/f/full_9999.md");
    EXPECT_EQ(why, "no free file name");
}

TEST(Picture, SavedWholeInTheFormatItsNameOrItsCallerSays)
{
    QTemporaryDir dir;
    // The picture is filled with one colour, so any pixel can be compared after a lossy save.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 10));
    struct Row {
        const char *name;
        const char *format;   // null: from the name
        const char *written;  // the format the file holds; null: nothing is written
    } const rows[] = {
        {"a.png", nullptr, "png"}, {"b.PNG", nullptr, "png"},      {"c.jpg", nullptr, "jpeg"},
        {"d.dat", "png", "png"},   {"noSuffix", nullptr, nullptr}, {"e.unknownformat", nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        QString error;
        const bool ok = writePicture(path, picture, row.format, &error);
        EXPECT_EQ(ok, row.written != nullptr);
        if (!row.written) {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        // QImageReader detects the format from the content, so this checks what was actually
        // written, not the file name.
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(row.written));
        const QImage back = reader.read();
        EXPECT_EQ(back.size(), picture.size());
        // The tolerance of 8 allows for JPEG loss; PNG gives the value exactly.
        EXPECT_NEAR(qRed(back.pixel(20, 15)), 200, 8);
    }
    // A failed save leaves what was there as it was, and nothing beside it.
    const QString kept = dir.filePath("kept.unknownformat");
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's");
    }
    // The save fails on the unknown suffix, and the existing content must stay as it was.
    EXPECT_FALSE(writePicture(kept, picture));
    EXPECT_EQ(fileBytes(kept), "the user's");
    EXPECT_FALSE(writePicture("/nonexistent/folder/x.png", picture));
    // The five files are a.png, b.PNG, c.jpg, d.dat and kept.unknownformat; a sixth would be a
    // leftover temporary.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5) << "a temporary file was left";
}
