/*
 * Tests automatic saving of a recognition result. autoSaveResult writes an image, text and a
 * Markdown table under a chosen or default folder. It reports what it wrote or failed to write in
 * an AutoSaveOutcome, and queues one history entry per call through a HistoryWriter. The fixture
 * keeps both the save folder and the history folder inside one temporary folder, and it reads the
 * history back only after waitUntilWritten. Every call passes the same fixed time, so file names
 * and dated folders are predictable, and the permission tests use stat with a controlled umask.
 */
#include "features/AutoSave.h"
#include "features/HistoryStore.h"
#include "features/HistoryWriter.h"
#include "layout/TableText.h"
#include "QtPrint.h"
#include "../support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace features;

namespace {

// Decodes the UTF-8 literals, so the non-ASCII expectations below are compared as text.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// One fixed moment passed to every save, so each expected base name ends in the same timestamp and
// the date folder has one known name.
const QDateTime kNow(QDate(2026, 12, 14), QTime(10, 15, 0));

// A small image with one coloured pixel, so the PNG round trip can check both the size and a pixel
// value after decoding.
QImage sampleImage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(3, 4, qRgb(200, 10, 10));
    return image;
}

class AutoSaveTest : public ::testing::Test {
protected:
    // Removed with everything in it when the fixture is destroyed; every path a test touches lies
    // under it.
    QTemporaryDir tmp;
    // Declared after tmp because members are initialised in declaration order, so tmp already
    // exists when the writer is given its path.
    HistoryWriter history{tmp.filePath(QStringLiteral("history"))};

    // Points the save folder at the temporary saved subfolder and leaves the other flags at the
    // AutoSaveOptions defaults.
    AutoSaveOptions options(bool autoSave) const
    {
        AutoSaveOptions o;
        o.autoSave = autoSave;
        o.path = tmp.filePath(QStringLiteral("saved"));
        return o;
    }
    // Expected path of a file or subfolder inside the save folder, for comparison with the paths
    // in an outcome.
    QString saved(const QString &name) const { return tmp.filePath(QStringLiteral("saved/") + name); }

    // The history once the entries queued are written.
    QJsonArray entries() const
    {
        // Entries are queued by autoSaveResult, so without this wait the read could run before
        // they reach the disk.
        history.waitUntilWritten();
        QJsonArray e;
        // A separate HistoryStore on the writer's folder reads back what was stored there.
        HistoryStore(history.folder()).read(e);
        return e;
    }
    QStringList savedFiles() const
    {
        // Lists only plain files, sorted by name, so a date subfolder never shows up here.
        return QDir(tmp.filePath(QStringLiteral("saved"))).entryList(QDir::Files, QDir::Name);
    }
};

}  // namespace

// A blank prefix falls back to OCR. Runs of blanks, slashes and colons collapse into one
// underscore, so "a : :  b" gives a_b before the timestamp.
TEST(MakeBaseName, PrefixAndTimeStamp)
{
    const struct {
        const char *prefix;
        const char *name;
    } cases[] = {
        {"", "OCR_20261214_101500"},
        {"   ", "OCR_20261214_101500"},
        {"two words", "two_words_20261214_101500"},
        {"a/b", "a_b_20261214_101500"},
        {"a:b", "a_b_20261214_101500"},
        {"a : :  b", "a_b_20261214_101500"},
        {" 截图识别 ", "截图识别_20261214_101500"},
    };
    // The prefix is streamed on failure so the failing case can be identified.
    for (const auto &c : cases)
        EXPECT_EQ(makeBaseName(u(c.prefix), kNow), u(c.name)) << c.prefix;
}

TEST(AutoSaveRoot, SettingOrDocumentsFolder)
{
    // Qt's test mode redirects the standard locations, so the default root is computed without
    // touching the user's real Documents folder.
    QStandardPaths::setTestModeEnabled(true);
    // A null or blank setting gives the Documents location plus the program's own subfolder; any
    // other setting is returned as it is.
    EXPECT_EQ(autoSaveRoot(QString()),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u("/Karvo历史"));
    EXPECT_EQ(autoSaveRoot(u("  ")), autoSaveRoot(QString()));
    EXPECT_EQ(autoSaveRoot(u("/data/ocr")), u("/data/ocr"));
}

// With autoSave off, nothing is written and the status stays empty, even though image, Markdown
// and date folders were requested. The text still goes to history, with empty file paths.
TEST_F(AutoSaveTest, OffWritesNothingButStillRecordsHistory)
{
    AutoSaveOptions o = options(false);
    o.saveImage = o.saveMarkdown = o.dateFolders = true;
    const AutoSaveOutcome out = autoSaveResult(o, sampleImage(), u("text"), {}, u("截图识别"), history, kNow);

    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("saved"))));
    EXPECT_TRUE(out.status.isEmpty());
    const QJsonArray e = entries();
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].toObject().value(u("content")).toString(), u("text"));
    EXPECT_EQ(e[0].toObject().value(u("image")).toString(), u(""));
    EXPECT_EQ(e[0].toObject().value(u("text")).toString(), u(""));
}

// By default only a .txt file is written, named from the hint and the timestamp, and the history
// entry points to it with no image path.
TEST_F(AutoSaveTest, TextOnly)
{
    const QString text = u("第一行\n第二行");
    const AutoSaveOutcome out = autoSaveResult(options(true), sampleImage(), text, {}, u("截图识别"), history, kNow);

    EXPECT_EQ(out.status, u("已保存"));
    EXPECT_EQ(savedFiles(), QStringList{u("截图识别_20261214_101500.txt")});
    EXPECT_EQ(out.textPath, saved(u("截图识别_20261214_101500.txt")));
    EXPECT_TRUE(out.imagePath.isEmpty());
    EXPECT_EQ(fileBytes(out.textPath), text.toUtf8());  // UTF-8, no byte-order mark

    const QJsonObject entry = entries()[0].toObject();
    EXPECT_EQ(entry.value(u("text")).toString(), out.textPath);
    EXPECT_EQ(entry.value(u("image")).toString(), u(""));
}

TEST_F(AutoSaveTest, ImageTextAndMarkdownInADateFolder)
{
    AutoSaveOptions o = options(true);
    o.saveImage = o.saveMarkdown = o.dateFolders = true;
    const QString text = u("a  b\nc  d");
    // The second form: the caller's hint is the fallback name.
    const AutoSaveOutcome out = autoSaveResult(o, sampleImage(), text, {}, u("scan page 2"), history, kNow);

    // The blanks of the hint become underscores in every file name, as makeBaseName does.
    const QString dir = saved(u("2026-12-14"));
    EXPECT_EQ(out.folder, dir);
    EXPECT_EQ(out.status, u("已保存"));
    EXPECT_EQ(out.imagePath, dir + u("/scan_page_2_20261214_101500.png"));
    EXPECT_EQ(out.textPath, dir + u("/scan_page_2_20261214_101500.txt"));
    EXPECT_EQ(out.markdownPath, dir + u("/scan_page_2_20261214_101500.md"));

    // QImageReader detects the format from the file contents, so this checks that the .png really
    // holds PNG data that decodes to the original size and pixel.
    QImageReader reader(out.imagePath);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(40, 30));
    EXPECT_EQ(back.pixel(3, 4), qRgb(200, 10, 10));
    // The Markdown file holds exactly textToMarkdownTable's output: double blanks split cells, and
    // a separator row follows the first row, with no trailing newline.
    EXPECT_EQ(fileBytes(out.markdownPath), textToMarkdownTable(text).toUtf8());
    EXPECT_EQ(fileBytes(out.markdownPath), QByteArray("| a | b |\n| --- | --- |\n| c | d |"));

    const QJsonObject entry = entries()[0].toObject();
    EXPECT_EQ(entry.value(u("image")).toString(), out.imagePath);
    EXPECT_EQ(entry.value(u("text")).toString(), out.textPath);
}

// When the text reads as an identity card, the base name is built from the name found in it and
// the document type, not from the hint.
TEST_F(AutoSaveTest, NameComesFromTheDocument)
{
    const AutoSaveOutcome out =
        autoSaveResult(options(true), sampleImage(), u("姓名 张三\n公民身份号码 110101199003071233"), {}, u("截图识别"),
                       history, kNow);
    EXPECT_EQ(out.textPath, saved(u("张三_身份证_20261214_101500.txt")));
}

// Three saves in the same second keep the plain name first, then add _2 and _3, so no file
// overwrites another and each keeps its own text.
TEST_F(AutoSaveTest, SavesInTheSameSecondNeverReplaceEachOther)
{
    AutoSaveOptions o = options(true);
    QStringList paths;
    for (const char *text : {"one", "two", "three"})
        paths << autoSaveResult(o, sampleImage(), u(text), {}, u("截图识别"), history, kNow).textPath;

    EXPECT_EQ(paths, (QStringList{saved(u("截图识别_20261214_101500.txt")), saved(u("截图识别_20261214_101500_2.txt")),
                                  saved(u("截图识别_20261214_101500_3.txt"))}));
    EXPECT_EQ(fileBytes(paths[0]), "one");
    EXPECT_EQ(fileBytes(paths[1]), "two");
    EXPECT_EQ(fileBytes(paths[2]), "three");

    const QJsonArray e = entries();
    ASSERT_EQ(e.size(), 3);
    // History is newest first: the last save's entry is at index 0 and the first save's at index
    // 2.
    EXPECT_EQ(e[0].toObject().value(u("text")).toString(), paths[2]);
    EXPECT_EQ(e[2].toObject().value(u("text")).toString(), paths[0]);

    // A later save that also wants an image takes a name none of whose files exist.
    o.saveImage = true;
    // Suffix 4 is the first one free after the three text files, and the image and the text share
    // it.
    const AutoSaveOutcome withImage = autoSaveResult(o, sampleImage(), u("four"), {}, u("截图识别"), history, kNow);
    EXPECT_EQ(withImage.imagePath, saved(u("截图识别_20261214_101500_4.png")));
    EXPECT_EQ(withImage.textPath, saved(u("截图识别_20261214_101500_4.txt")));
}

// A plain file at the save folder's path makes creating the folder fail, so both writes fail. The
// status names both files in write order, and the history entry keeps the content but no paths.
TEST_F(AutoSaveTest, FailedWritesAreReportedAndNotRecorded)
{
    // The save folder cannot be created: a file stands where it should be.
    QFile blocker(tmp.filePath(QStringLiteral("saved")));
    // Opening for writing creates the empty file; closing it at once leaves the file in place as
    // the blocker.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AutoSaveOptions o = options(true);
    o.saveImage = true;
    const AutoSaveOutcome out = autoSaveResult(o, sampleImage(), u("text"), {}, u("截图识别"), history, kNow);
    EXPECT_TRUE(out.imagePath.isEmpty());
    EXPECT_TRUE(out.textPath.isEmpty());
    // Both failed paths are reported even though the outcome's path fields stay empty.
    EXPECT_EQ(out.failedPaths.size(), 2);
    EXPECT_EQ(out.status, u("保存失败：截图识别_20261214_101500.png、截图识别_20261214_101500.txt"));

    const QJsonObject entry = entries()[0].toObject();
    EXPECT_EQ(entry.value(u("image")).toString(), u(""));
    EXPECT_EQ(entry.value(u("text")).toString(), u(""));
    EXPECT_EQ(entry.value(u("content")).toString(), u("text"));
}

// A null QImage cannot be encoded as PNG. Only the image fails: the text is still saved and
// recorded, so one failed write does not stop the others.
TEST_F(AutoSaveTest, ImageThatCannotBeEncodedFailsAlone)
{
    AutoSaveOptions o = options(true);
    o.saveImage = true;
    const AutoSaveOutcome out = autoSaveResult(o, QImage(), u("text"), {}, u("截图识别"), history, kNow);
    EXPECT_TRUE(out.imagePath.isEmpty());
    EXPECT_EQ(out.textPath, saved(u("截图识别_20261214_101500.txt")));
    EXPECT_EQ(out.status, u("保存失败：截图识别_20261214_101500.png"));
    EXPECT_EQ(savedFiles(), QStringList{u("截图识别_20261214_101500.txt")});
    EXPECT_EQ(entries()[0].toObject().value(u("text")).toString(), out.textPath);
}

namespace {

// Returns the permission bits plus set-user-ID, set-group-ID and sticky, or 0 when stat fails, so
// a missing path shows as mode 0.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST_F(AutoSaveTest, SavedFilesAndTheFoldersMadeForThemArePrivate)
{
    // Even under a permissive umask of 022, files end at 0600 and created folders at 0700, so the
    // save must set modes itself. The previous umask is restored right after the call.
    const mode_t previous = ::umask(022);
    AutoSaveOptions o = options(true);
    o.saveImage = o.saveMarkdown = o.dateFolders = true;
    const AutoSaveOutcome out =
        autoSaveResult(o, sampleImage(), u("ID 110101199003074512"), {}, u("card"), history, kNow);
    ::umask(previous);

    ASSERT_EQ(out.status, u("已保存"));
    for (const QString &file : {out.imagePath, out.textPath, out.markdownPath})
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    EXPECT_EQ(modeOf(saved(u("2026-12-14"))), 0700u);
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("saved"))), 0700u);
    // The history file is written asynchronously, so the wait must come before its mode is
    // checked.
    history.waitUntilWritten();
    EXPECT_EQ(modeOf(HistoryStore(history.folder()).filePath()), 0600u);
}

TEST_F(AutoSaveTest, AFolderTheUserChoseKeepsItsMode)
{
    // A folder shared with a group, chosen for the results: it stays shared (the files
    // written into it are private), and so does a dated folder there already. One made by the
    // save is private.
    const QString chosen = tmp.filePath(QStringLiteral("saved"));
    // chmod sets the exact mode, including set-group-ID, which mkdir's umask-masked mode argument
    // may not give.
    ASSERT_EQ(::mkdir(QFile::encodeName(chosen).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 02775), 0);
    const AutoSaveOutcome out = autoSaveResult(options(true), sampleImage(), u("text"), {}, u("x"), history, kNow);
    ASSERT_EQ(out.status, u("已保存"));
    EXPECT_EQ(modeOf(chosen), 02775u);
    EXPECT_EQ(modeOf(out.textPath), 0600u);

    AutoSaveOptions dated = options(true);
    dated.dateFolders = true;
    // The date folder does not exist yet, so this save creates it, and a folder the save makes is
    // private.
    const AutoSaveOutcome made = autoSaveResult(dated, sampleImage(), u("text"), {}, u("x"), history, kNow);
    // (It inherits the set-group-ID bit of the shared folder, as every folder made there does.)
    EXPECT_EQ(modeOf(saved(u("2026-12-14"))) & 0777, 0700u);
    // An existing date folder with a shared mode must be left as it is by the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(saved(u("2026-12-14"))).constData(), 02770), 0);
    const AutoSaveOutcome again = autoSaveResult(dated, sampleImage(), u("text"), {}, u("x"), history, kNow);
    ASSERT_EQ(again.status, u("已保存"));
    EXPECT_EQ(modeOf(saved(u("2026-12-14"))), 02770u);
    EXPECT_EQ(modeOf(chosen), 02775u);
    // The earlier file keeps 0600 after the later save.
    EXPECT_EQ(modeOf(made.textPath), 0600u);
}

TEST_F(AutoSaveTest, TheDefaultFolderIsTheProgramsOwnAndPrivate)
{
    // The names of saved files say what was recognised (an identity card, an invoice): the
    // program's own folder, left open to every user by an older version or by hand, is
    // tightened.
    const QByteArray home = qgetenv("HOME");
    // Moving HOME into the temporary folder moves the Documents location under it; the startsWith
    // check confirms this before any mode is changed.
    qputenv("HOME", tmp.path().toUtf8());
    const QString root = autoSaveRoot(QString());
    ASSERT_TRUE(root.startsWith(tmp.path())) << root.toStdString();
    ASSERT_TRUE(QDir().mkpath(root));
    // The folder is loosened to 0755 so the save has a mode to tighten.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    AutoSaveOptions own = options(true);
    // An empty path selects the default root instead of the temporary save folder.
    own.path.clear();
    const AutoSaveOutcome out = autoSaveResult(own, sampleImage(), u("text"), {}, u("x"), history, kNow);
    // HOME is restored before the assertions that follow, so their failure does not leave it
    // changed.
    qputenv("HOME", home);
    ASSERT_EQ(out.status, u("已保存"));
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(out.textPath), 0600u);
}
