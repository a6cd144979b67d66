/*
 * These gtest cases exercise HistoryStore together with the free functions historyDir,
 * historyFilePath and addHistory. They cover where the history file lives, its exact bytes, the
 * newest-first order with its 300-entry cap, and the 120-unit preview. They also cover how
 * corrupt, oversized, non-regular, foreign-owned or linked files are set aside as
 * history.broken_<stamp>.json before a new history starts, and the modes given to the files and
 * folders the store makes. Each fixture test works inside its own QTemporaryDir and passes the
 * fixed clock kNow, so time fields and broken-copy names can be compared exactly. Cases that need
 * a file or link of another owner run only as root.
 */
#include "features/HistoryStore.h"
#include "QtPrint.h"
#include "../support/FileBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>

using namespace features;

namespace {

// Decodes the literal explicitly as UTF-8, so the CJK and emoji test strings become the intended
// code points.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Every append gets this one instant, so its formatted forms appear verbatim in the "time" field
// and in the broken-copy stamp the tests compare against.
const QDateTime kNow(QDate(2026, 12, 14), QTime(10, 15, 0));

// Plants raw bytes in place of a history. ASSERT_TRUE inside a void helper only returns from the
// helper, so the calling test carries on after a failed open.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Reads back through the store and expects Ok. On any other status it records a failure and
// returns whatever read left behind, which callers then catch by size.
QJsonArray entriesOf(const HistoryStore &store)
{
    QJsonArray entries;
    EXPECT_EQ(store.read(entries), HistoryStore::ReadStatus::Ok);
    return entries;
}

// Lists set-aside copies in name order. QDir::System is needed so that a copy which is a FIFO or a
// dangling symbolic link is listed at all.
QStringList brokenCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("history.broken_*.json")}, QDir::AllEntries | QDir::System,
                                  QDir::Name);
}

// Each test gets a fresh directory that is removed afterwards. folder() lies two levels below it,
// so tests can see which of those levels the store creates and what modes they get.
class HistoryStoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder() const { return tmp.filePath(QStringLiteral("app/history")); }
};

}  // namespace

// The history folder must not follow QCoreApplication's names. It resolves to the generic data
// location plus "Karvo/history" whatever organization and application names are set.
TEST(HistoryPaths, OneFolderWhateverTheApplicationCalledItself)
{
    // Test mode points the standard locations at a test area, so the user's real data folder is
    // never touched.
    QStandardPaths::setTestModeEnabled(true);
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);

    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Karvo"));
    const QString dir = historyDir();
    EXPECT_EQ(dir, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u("/history"));
    EXPECT_EQ(dir, generic + u("/Karvo/history"));
    EXPECT_EQ(historyFilePath(), dir + u("/history.json"));

    QCoreApplication::setOrganizationName(QStringLiteral("Vellant"));
    QCoreApplication::setApplicationName(QStringLiteral("features_history"));
    EXPECT_EQ(historyDir(), dir);
    EXPECT_EQ(HistoryStore().filePath(), historyFilePath());
    // The application names are process-wide, so the organization is reset to keep it out of later
    // tests in the same run.
    QCoreApplication::setOrganizationName(QString());
}

TEST_F(HistoryStoreTest, FirstAppendWritesIndentedArrayWithSixMembers)
{
    HistoryStore store(folder());
    // The content has a newline and non-ASCII text. The expected bytes show the newline escaped
    // but the characters written as UTF-8, and "preview" equals "content" because it is under 120
    // units.
    ASSERT_TRUE(store.append(u("第一行\n第二行"), u("/x/a.png"), u("/x/a.txt"), kNow));

    const QByteArray bytes = fileBytes(store.filePath());
    // Qt's indented writer: members sorted by key, four spaces a level, closing newline.
    EXPECT_EQ(bytes, QByteArray("[\n"
                                "    {\n"
                                "        \"content\": \"第一行\\n第二行\",\n"
                                "        \"favorite\": false,\n"
                                "        \"image\": \"/x/a.png\",\n"
                                "        \"preview\": \"第一行\\n第二行\",\n"
                                "        \"text\": \"/x/a.txt\",\n"
                                "        \"time\": \"2026-12-14 10:15:00\"\n"
                                "    }\n"
                                "]\n"));
    // With no earlier file there is nothing to set aside.
    EXPECT_TRUE(brokenCopies(folder()).isEmpty());
}

// append puts the new entry at index 0 and never merges entries, even when the time strings are
// equal.
TEST_F(HistoryStoreTest, NewestFirstAndBothKeptWithinOneSecond)
{
    HistoryStore store(folder());
    ASSERT_TRUE(store.append(u("first"), QString(), QString(), kNow));
    ASSERT_TRUE(store.append(u("second"), QString(), QString(), kNow));
    const QJsonArray entries = entriesOf(store);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject().value(u("content")).toString(), u("second"));
    EXPECT_EQ(entries[1].toObject().value(u("content")).toString(), u("first"));
}

TEST_F(HistoryStoreTest, KeepsAtMost300DroppingTheOldest)
{
    HistoryStore store(folder());
    QJsonArray full;
    // Building the array directly and storing it with write() reaches the 300-entry cap without
    // 300 separate appends.
    for (int i = 0; i < 300; ++i)  // index 0 is the newest
        full.append(HistoryStore::makeEntry(QString::number(i), QString(), QString(), kNow));
    ASSERT_TRUE(store.write(full));

    // The 301st entry pushes out index 299, the oldest, so "298" becomes last. The next append
    // pushes out "298", leaving "297" last and "new" at index 1.
    ASSERT_TRUE(store.append(u("new"), QString(), QString(), kNow));
    QJsonArray entries = entriesOf(store);
    ASSERT_EQ(entries.size(), 300);
    EXPECT_EQ(entries.first().toObject().value(u("content")).toString(), u("new"));
    EXPECT_EQ(entries.last().toObject().value(u("content")).toString(), u("298"));

    ASSERT_TRUE(store.append(u("newer"), QString(), QString(), kNow));
    entries = entriesOf(store);
    ASSERT_EQ(entries.size(), 300);
    EXPECT_EQ(entries[1].toObject().value(u("content")).toString(), u("new"));
    EXPECT_EQ(entries.last().toObject().value(u("content")).toString(), u("297"));
}

// The preview is cut at 120 UTF-16 code units. A surrogate pair that would straddle the cut is
// dropped whole rather than halved.
TEST(HistoryPreview, First120UnitsWithoutSplittingAPair)
{
    const QString content(500, QLatin1Char('x'));
    EXPECT_EQ(HistoryStore::makePreview(content), QString(120, QLatin1Char('x')));
    EXPECT_EQ(HistoryStore::makePreview(u("short\ntext")), u("short\ntext"));
    // 119 'x' put the emoji at units 119 and 120, so a cut at 120 would split it. The emoji is
    // dropped and 119 units remain.
    const QString pairAtCut = QString(119, QLatin1Char('x')) + u("😀 tail");
    EXPECT_EQ(HistoryStore::makePreview(pairAtCut), QString(119, QLatin1Char('x')));
    // 118 'x' put the emoji at units 118 and 119, which fits exactly in 120. It is kept and only "
    // tail" is cut.
    const QString pairBeforeCut = QString(118, QLatin1Char('x')) + u("😀 tail");
    EXPECT_EQ(HistoryStore::makePreview(pairBeforeCut), QString(118, QLatin1Char('x')) + u("😀"));
}

TEST_F(HistoryStoreTest, CorruptFileIsKeptAsideBeforeANewHistoryStarts)
{
    // These are truncated JSON, a top-level object and a bare number. All three parse to something
    // other than an array and must read as Corrupt.
    const QByteArray corrupt[] = {"[{\"content\": \"half", "{\"content\": \"an object\"}", "42"};
    for (const QByteArray &bytes : corrupt) {
        // Each case gets its own directory, so every case expects the same single copy name
        // without colliding with the last.
        QTemporaryDir dir;
        const QString f = dir.filePath(QStringLiteral("history"));
        HistoryStore store(f);
        ASSERT_TRUE(QDir().mkpath(f));
        writeBytes(store.filePath(), bytes);

        QJsonArray entries;
        EXPECT_EQ(store.read(entries), HistoryStore::ReadStatus::Corrupt);
        EXPECT_TRUE(entries.isEmpty());

        // Append moves the corrupt file aside and then writes a one-entry history. The bytes are
        // streamed on failure to say which case broke.
        ASSERT_TRUE(store.append(u("after"), QString(), QString(), kNow)) << bytes.constData();
        entries = entriesOf(store);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].toObject().value(u("content")).toString(), u("after"));

        const QStringList aside = brokenCopies(f);
        // The copy name carries the stamp of kNow, and its bytes are exactly what was planted.
        ASSERT_EQ(aside, QStringList{u("history.broken_20261214_101500.json")}) << bytes.constData();
        EXPECT_EQ(fileBytes(QDir(f).filePath(aside.first())), bytes);
    }
}

// A second copy stamped in the same second gets the suffix "_2" instead of overwriting the first
// copy.
TEST_F(HistoryStoreTest, SecondCorruptionInTheSameSecondKeepsBothCopies)
{
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeBytes(store.filePath(), "broken one");
    ASSERT_TRUE(store.append(u("a"), QString(), QString(), kNow));
    writeBytes(store.filePath(), "broken two");
    ASSERT_TRUE(store.append(u("b"), QString(), QString(), kNow));

    const QStringList aside = brokenCopies(folder());
    ASSERT_EQ(aside.size(), 2);
    EXPECT_EQ(fileBytes(QDir(folder()).filePath(u("history.broken_20261214_101500.json"))), "broken one");
    EXPECT_EQ(fileBytes(QDir(folder()).filePath(u("history.broken_20261214_101500_2.json"))), "broken two");
}

TEST_F(HistoryStoreTest, ReplacingACorruptFileAlsoKeepsIt)
{
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeBytes(store.filePath(), "garbage");
    // Even a whole replacement by write() sets the corrupt file aside first, although its content
    // would be discarded anyway.
    ASSERT_TRUE(store.write(QJsonArray()));
    EXPECT_EQ(brokenCopies(folder()).size(), 1);
    EXPECT_TRUE(entriesOf(store).isEmpty());
}

TEST_F(HistoryStoreTest, FilesThatCannotBeAHistoryAreNotReadAndAreKeptAside)
{
    struct Case {
        const char *what;
        std::function<void(const QString &)> make;
        HistoryStore::ReadStatus status;
        QString reason;
    };
    // Each case plants a file, then names the status and the exact reason text read must give for
    // it.
    const QList<Case> cases = {
        // Opening a FIFO for reading would wait for a writer that may never come.
        {"fifo", [](const QString &path) { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         HistoryStore::ReadStatus::NotRegular, u("history.json is not a regular file")},
        // Sparse: large on paper, nothing on disk.
        {"too large",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // resize makes a sparse file one byte over maxFileBytes. It takes no disk space but
             // must be reported as TooLarge.
             ASSERT_TRUE(f.resize(HistoryStore::maxFileBytes + 1));
         },
         HistoryStore::ReadStatus::TooLarge, u("history.json is larger than 64 MB")},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString f = dir.filePath(QStringLiteral("history"));
        HistoryStore store(f);
        ASSERT_TRUE(QDir().mkpath(f));
        c.make(store.filePath());
        // Run aside, so that a store stuck on the FIFO fails the test instead of hanging it.
        auto attempt = std::async(std::launch::async, [&] {
            QJsonArray entries;
            QString reason;
            // The second argument is not wanted here. The third receives the human-readable
            // reason.
            const HistoryStore::ReadStatus status = store.read(entries, nullptr, &reason);
            EXPECT_EQ(status, c.status) << c.what;
            EXPECT_EQ(reason, c.reason) << c.what;
            EXPECT_TRUE(entries.isEmpty());
            // The store keeps working: the file goes aside and a new history starts.
            EXPECT_TRUE(store.append(u("after"), QString(), QString(), kNow)) << c.what;
        });
        // If the read is still waiting after a minute, a non-blocking open for writing lets a
        // reader stuck in open on the FIFO go on, so get() returns instead of hanging the run.
        if (attempt.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": the store waits on the file";
            const int writer = ::open(QFile::encodeName(store.filePath()).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // get() is called on both paths. It waits for the thread before store and c are destroyed,
        // and it surfaces any exception from the lambda.
        attempt.get();
        const QJsonArray entries = entriesOf(store);
        ASSERT_EQ(entries.size(), 1) << c.what;
        EXPECT_EQ(entries[0].toObject().value(u("content")).toString(), u("after"));
        // The FIFO and the sparse file are each moved aside under the one kNow-stamped name, and
        // the new history holds only "after".
        EXPECT_EQ(brokenCopies(f), QStringList{u("history.broken_20261214_101500.json")}) << c.what;
    }
}

TEST_F(HistoryStoreTest, BlankFileIsAnEmptyHistory)
{
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeBytes(store.filePath(), " \n");
    QJsonArray entries;
    // A file of only whitespace reads as Missing, not Corrupt. Append simply starts over and sets
    // nothing aside.
    EXPECT_EQ(store.read(entries), HistoryStore::ReadStatus::Missing);
    ASSERT_TRUE(store.append(u("a"), QString(), QString(), kNow));
    EXPECT_EQ(entriesOf(store).size(), 1);
    EXPECT_TRUE(brokenCopies(folder()).isEmpty());
}

TEST_F(HistoryStoreTest, EmptyArrayFromClearAllIsAHistory)
{
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    // "[]" is a valid empty history: it is kept, extended in place and not treated as corrupt.
    writeBytes(store.filePath(), "[]");
    ASSERT_TRUE(store.append(u("a"), QString(), QString(), kNow));
    EXPECT_EQ(entriesOf(store).size(), 1);
    EXPECT_TRUE(brokenCopies(folder()).isEmpty());
}

TEST_F(HistoryStoreTest, UnreadableFileIsNeverOverwritten)
{
    // A history.json that cannot be opened for reading: here a folder in its place.
    HistoryStore store(folder());
    // Making history.json a directory gives a path that exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(store.filePath()));
    writeBytes(QDir(store.filePath()).filePath(u("inside")), "keep");

    QJsonArray entries;
    // For Unreadable, both append and write refuse and return false. Nothing is moved aside and
    // the directory's content is left as it was.
    EXPECT_EQ(store.read(entries), HistoryStore::ReadStatus::Unreadable);
    EXPECT_FALSE(store.append(u("a"), QString(), QString(), kNow));
    EXPECT_FALSE(store.write(QJsonArray()));
    EXPECT_EQ(fileBytes(QDir(store.filePath()).filePath(u("inside"))), "keep");
    EXPECT_TRUE(brokenCopies(folder()).isEmpty());
}

TEST_F(HistoryStoreTest, MissingFolderIsCreated)
{
    // Three levels are missing. read reports Missing without creating them, and the first append
    // creates all three.
    HistoryStore store(tmp.filePath(QStringLiteral("a/b/c")));
    QJsonArray entries;
    EXPECT_EQ(store.read(entries), HistoryStore::ReadStatus::Missing);
    ASSERT_TRUE(store.append(u("x"), QString(), QString(), kNow));
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("a/b/c/history.json"))));
}

// addHistory writes through the default location, which under test mode is derived from HOME. HOME
// is pointed at a temporary directory for the duration.
TEST(AddHistory, WritesIntoTheSharedHistoryFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);

    // This guards that the default path really lies inside the temporary home before anything is
    // written there.
    ASSERT_TRUE(historyFilePath().startsWith(home.path() + u("/")));
    ASSERT_TRUE(addHistory(u("one"), QString(), QString()));
    ASSERT_TRUE(addHistory(u("two"), QString(), QString()));
    QJsonArray entries;
    // A default-constructed store resolves to the same file addHistory used.
    EXPECT_EQ(HistoryStore().read(entries), HistoryStore::ReadStatus::Ok);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject().value(u("content")).toString(), u("two"));
    EXPECT_TRUE(QFile::exists(historyFilePath()));

    qputenv("HOME", oldHome);
}

namespace {

// Uses stat, which follows links, and masks off the file type to keep permission and special bits.
// It returns 0 when stat fails, so a missing path never matches an expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Files are made under the usual umask, which would leave them readable by every user.
class UsualUmask {
public:
    // Under umask 022, mkdir gives 0755 and new files 0644. Any 0700 or 0600 seen afterwards must
    // therefore come from the store itself, and the destructor restores the previous mask.
    UsualUmask() : previous(::umask(022)) {}
    ~UsualUmask() { ::umask(previous); }

private:
    mode_t previous;
};

}  // namespace

TEST_F(HistoryStoreTest, TheHistoryAndTheFoldersItCreatesArePrivate)
{
    UsualUmask umask022;
    HistoryStore store(folder());
    ASSERT_TRUE(store.append(u("Card 6222 0000 1111 2222"), QString(), QString(), kNow));
    // The file is 0600, and both folders the store created, "history" and "app", are 0700.
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("app"))), 0700u);
    // The folder above, which was there already, is left as it was.
    EXPECT_EQ(modeOf(tmp.path()), 0700u);
}

TEST_F(HistoryStoreTest, AHistoryWrittenBeforeIsTightenedWhenWritten)
{
    UsualUmask umask022;
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeBytes(store.filePath(), "[]");
    ASSERT_TRUE(QFile::setPermissions(store.filePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // A pre-existing 0644 history is rewritten as 0600 by append, and write() tightens a 0604 one
    // the same way.
    ASSERT_TRUE(store.append(u("a"), QString(), QString(), kNow));
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
    ASSERT_TRUE(QFile::setPermissions(store.filePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ASSERT_TRUE(store.write(QJsonArray()));
    EXPECT_EQ(modeOf(store.filePath()), 0600u);

    // A corrupt history set aside keeps its content, and is private too.
    writeBytes(store.filePath(), "{broken");
    ASSERT_TRUE(QFile::setPermissions(store.filePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // A corrupt 0604 file is moved aside by append, and the copy it becomes is also 0600.
    ASSERT_TRUE(store.append(u("b"), QString(), QString(), kNow));
    const QStringList copies = brokenCopies(folder());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(modeOf(QDir(folder()).filePath(copies[0])), 0600u);
}

TEST_F(HistoryStoreTest, AHistoryFolderThatIsThereAlreadyIsMadePrivate)
{
    // An older version, or the user, made it 0755: every user could list it and learn when
    // something was recognised. The folders above it are not the history's to change.
    const QFileDevice::Permissions open755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Both levels are opened to 0755. After one append only the history folder itself becomes
    // 0700, and "app" keeps 0755.
    ASSERT_TRUE(QFile::setPermissions(folder(), open755));
    ASSERT_TRUE(QFile::setPermissions(tmp.filePath(QStringLiteral("app")), open755));
    HistoryStore store(folder());
    ASSERT_TRUE(store.append(u("a"), QString(), QString(), kNow));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("app"))), 0755u);

    // A folder of another owner is neither ours to change nor to keep the history in: they
    // could read or replace it there (only root can make one here).
    if (::geteuid() != 0)
        return;
    const QString foreign = tmp.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_TRUE(QFile::setPermissions(foreign, open755));
    // Only root can hand a folder to another uid, which is why the code above returns early
    // otherwise.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    testing::internal::CaptureStderr();
    // append refuses a folder owned by another user. It says so on stderr under "[files]", leaves
    // the folder's mode at 0755 and creates no history.json there.
    EXPECT_FALSE(HistoryStore(foreign).append(u("b"), QString(), QString(), kNow));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[files] " + foreign.toStdString() + " belongs to another user"), std::string::npos) << said;
    EXPECT_EQ(modeOf(foreign), 0755u);
    EXPECT_FALSE(QFile::exists(QDir(foreign).filePath(QStringLiteral("history.json"))));
}

namespace {

// Uses lstat, so it reports on the link itself rather than on its target, unlike modeOf.
bool isLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// The user keeps the history elsewhere (a synced folder, a dotfiles repository) and links it
// into place: it is their own arrangement, read and written through like the file itself, and
// what the link leads to keeps its mode.
TEST_F(HistoryStoreTest, ALinkTheUserSetUpIsReadAndWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString kept = elsewhere.filePath(QStringLiteral("history.json"));
    // The seed store writes a real history in another directory. Its 0640 mode lets the test show
    // later that the store leaves the target's mode alone.
    HistoryStore seed(elsewhere.path());
    ASSERT_TRUE(seed.append(u("kept elsewhere"), QString(), QString(), kNow));
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);
    // The link is owned by the test's own user and leads to a regular file of that user, which is
    // the case the store follows.
    ASSERT_EQ(::symlink(QFile::encodeName(kept).constData(), QFile::encodeName(store.filePath()).constData()), 0);

    QJsonArray entries;
    QString reason;
    ASSERT_EQ(store.read(entries, nullptr, &reason), HistoryStore::ReadStatus::Ok) << reason.toStdString();
    ASSERT_EQ(entries.size(), 1);

    testing::internal::CaptureStderr();
    // Writing through the user's own link prints nothing. The link stays a link, the new entry
    // lands in the target, and the target keeps 0640.
    ASSERT_TRUE(store.append(u("second"), QString(), QString(), kNow));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(isLink(store.filePath()));
    ASSERT_EQ(entriesOf(seed).size(), 2);
    EXPECT_EQ(entriesOf(seed)[0].toObject().value(u("content")).toString(), u("second"));
    EXPECT_EQ(modeOf(kept), 0640u);

    // The entry is referred to by index, time string and content.
    ASSERT_TRUE(store.toggleFavorite({0, u("2026-12-14 10:15:00"), u("second")}));
    EXPECT_TRUE(entriesOf(seed)[0].toObject().value(u("favorite")).toBool());
    ASSERT_TRUE(store.clear());
    // clear() writes exactly the two bytes "[]" through the link, and the link survives it.
    EXPECT_EQ(fileBytes(kept), QByteArray("[]"));
    EXPECT_TRUE(isLink(store.filePath()));
    EXPECT_EQ(modeOf(kept), 0640u);
    EXPECT_TRUE(brokenCopies(folder()).isEmpty());
    // No temporary or broken file is left beside the link's target: only history.json is there.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u("history.json")});
}

// A link that another user could have put where the history belongs (into a folder an older
// version left open), or that leads to nothing a history could be: following it would read
// that file as the history, rewrite it as JSON or hand it to the service. It is set aside, and
// what it leads to is left as it was.
TEST_F(HistoryStoreTest, ALinkAnotherUserCouldHavePlantedIsNeverFollowed)
{
    struct Case {
        const char *what;
        std::function<void(const QString &link, const QString &victim)> make;
        QString reason;
        // Cases that need chown or lchown to another uid are skipped unless running as root.
        bool rootOnly = false;
    };
    const auto link = [](const QString &to, const QString &at) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
    };
    const QList<Case> cases = {
        {"a link of another user",
         [&](const QString &at, const QString &victim) {
             link(victim, at);
             // lchown changes the owner of the link itself, not the file it leads to.
             ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), 65534, 65534), 0);
         },
         u("history.json is a symbolic link of another user"), true},
        {"a link to another user's file",
         [&](const QString &at, const QString &victim) {
             link(victim, at);
             // Here the link is the test's own, but the file it leads to belongs to another uid.
             ASSERT_EQ(::chown(QFile::encodeName(victim).constData(), 65534, 65534), 0);
         },
         u("history.json is a symbolic link to a file of another user"), true},
        {"a link that leads nowhere", [&](const QString &at, const QString &victim) { link(victim + u(".gone"), at); },
         u("history.json is a symbolic link that leads nowhere")},
        {"a link to a folder", [&](const QString &at, const QString &victim) { link(QFileInfo(victim).path(), at); },
         u("history.json is a symbolic link to something other than a regular file")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE above tags every failure in this iteration with the case name.
        if (c.rootOnly && ::geteuid() != 0)
            continue;
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("notes.json"));
        writeBytes(victim, "[]");
        // The victim is given 0644 so the test can show the store changed neither its bytes nor
        // its mode.
        ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
        const QString f = dir.filePath(QStringLiteral("history"));
        HistoryStore store(f);
        ASSERT_TRUE(QDir().mkpath(f));
        c.make(store.filePath(), victim);

        QJsonArray entries;
        QString reason;
        EXPECT_EQ(store.read(entries, nullptr, &reason), HistoryStore::ReadStatus::Link);
        EXPECT_EQ(reason, c.reason);

        testing::internal::CaptureStderr();
        // append reports the reason on stderr followed by "; kept as ", moves the link aside and
        // starts a private file of its own.
        ASSERT_TRUE(store.append(u("Card 6222 0000 1111 2222"), QString(), QString(), kNow));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[history] " + c.reason.toStdString() + "; kept as "), std::string::npos) << said;
        EXPECT_EQ(fileBytes(victim), QByteArray("[]"));
        EXPECT_EQ(modeOf(victim), 0644u);
        // The link is kept aside as it was; the history is a private file of its own.
        ASSERT_EQ(brokenCopies(f), QStringList{u("history.broken_20261214_101500.json")});
        // The set-aside copy is still a link, since it is moved rather than followed. The new
        // history.json is a regular file with mode 0600.
        EXPECT_TRUE(isLink(QDir(f).filePath(brokenCopies(f).first())));
        EXPECT_FALSE(isLink(store.filePath()));
        EXPECT_EQ(modeOf(store.filePath()), 0600u);
        EXPECT_EQ(entriesOf(store).size(), 1);
    }
}

// Replacing and clearing the history treat a planted link as appending does.
TEST_F(HistoryStoreTest, ReplacingOrClearingDoesNotFollowAPlantedLinkEither)
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("notes.json"));
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const auto &change :
         std::vector<std::function<bool()>>{[&] { return store.write(QJsonArray()); }, [&] { return store.clear(); }}) {
        ::unlink(QFile::encodeName(store.filePath()).constData());
        // A dangling link of the test's own user is planted before each change.
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(store.filePath()).constData()), 0);
        // Both write() and clear() succeed without creating the victim through the link. They
        // leave a regular 0600 file in its place.
        EXPECT_TRUE(change());
        EXPECT_FALSE(QFile::exists(victim)) << "written through a link that leads nowhere";
        EXPECT_FALSE(isLink(store.filePath()));
        EXPECT_EQ(modeOf(store.filePath()), 0600u);
    }
    // The last change was clear(), so the file holds just "[]".
    EXPECT_EQ(fileBytes(store.filePath()), QByteArray("[]"));
}

// Another user's file in the history's place is not taken for the history either (only root
// can make one here).
TEST_F(HistoryStoreTest, AnotherUsersFileIsNotTakenForTheHistory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    HistoryStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    writeBytes(store.filePath(), "[{\"content\":\"planted\"}]");
    // A plausible history owned by another uid is planted where the history belongs.
    ASSERT_EQ(::chown(QFile::encodeName(store.filePath()).constData(), 65534, 65534), 0);
    QJsonArray entries;
    QString reason;
    EXPECT_EQ(store.read(entries, nullptr, &reason), HistoryStore::ReadStatus::OtherOwner);
    EXPECT_EQ(reason, u("history.json belongs to another user"));
    // Append does not carry the planted entry over: the new history holds only "mine".
    ASSERT_TRUE(store.append(u("mine"), QString(), QString(), kNow));
    ASSERT_EQ(entriesOf(store).size(), 1);
    EXPECT_EQ(entriesOf(store)[0].toObject().value(u("content")).toString(), u("mine"));
}

// A link to a folder where the history's folder belongs: followed when the user made it
// (their own arrangement), set aside when another user did.
TEST_F(HistoryStoreTest, AFolderLinkIsFollowedOnlyWhenTheUserMadeIt)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("app"))));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    // The user's own link stands where the history folder belongs, leading to a 0755 folder.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(folder()).constData()), 0);
    HistoryStore store(folder());
    // The link is followed, history.json is made inside the target, and the target folder keeps
    // its 0755.
    ASSERT_TRUE(store.append(u("a"), QString(), QString(), kNow));
    EXPECT_TRUE(QFile::exists(QDir(elsewhere.path()).filePath(QStringLiteral("history.json"))));
    EXPECT_EQ(modeOf(elsewhere.path()), 0755u);
    if (::geteuid() != 0)
        return;
    // Once the folder link belongs to another uid, the next append sets the link aside. It creates
    // a real 0700 folder with a one-entry history, while the earlier file behind the link still
    // holds its single entry.
    ASSERT_EQ(::lchown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.append(u("b"), QString(), QString(), kNow));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is a symbolic link of another user; set aside as "), std::string::npos) << said;
    EXPECT_FALSE(isLink(folder()));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(entriesOf(store).size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes(QDir(elsewhere.path()).filePath(QStringLiteral("history.json"))))
                  .array()
                  .size(),
              1);
}

// What the store writes it must read back: a history that would grow past the file's limit
// loses its oldest entries (and says so) instead of becoming a file that the next change sets
// aside whole. Most control characters take six bytes in the file ("\u000e"), so the limit
// is reached with little memory.
TEST_F(HistoryStoreTest, TheHistoryNeverGrowsPastWhatItReadsBack)
{
    HistoryStore store(folder());
    // Control characters are written escaped as six bytes each, so a string of fileBytes / 6 of
    // them takes about fileBytes in the file.
    const auto content = [](qint64 fileBytes, char c) { return QString(int(fileBytes / 6), QChar(c)); };
    const qint64 mb = 1024 * 1024;
    QJsonArray entries;
    for (int i = 0; i < 8; ++i)  // 7.5 MB each in the file, oldest last
        entries.append(HistoryStore::makeEntry(content(15 * mb / 2, char(14 + i)), QString(), QString(), kNow));
    ASSERT_TRUE(store.write(entries));
    ASSERT_LT(QFileInfo(store.filePath()).size(), HistoryStore::maxFileBytes);

    // 6 MB more would carry the file past the limit: the oldest entry makes room.
    testing::internal::CaptureStderr();
    // Adding 6 MB would make 66 MB. Dropping the oldest (character 21) leaves about 58.5 MB, with
    // eight entries from 30 down to 20.
    ASSERT_TRUE(store.append(content(6 * mb, 30), QString(), QString(), kNow));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[history] the oldest entry was dropped to keep history.json within 64 MB\n"),
              std::string::npos)
        << said;
    EXPECT_LE(QFileInfo(store.filePath()).size(), HistoryStore::maxFileBytes);
    QJsonArray now = entriesOf(store);
    ASSERT_EQ(now.size(), 8);
    EXPECT_EQ(now.first().toObject().value(u("content")).toString().at(0), QChar(30));
    EXPECT_EQ(now.last().toObject().value(u("content")).toString().at(0), QChar(20));

    // The next change reads it back: nothing is set aside, nothing else is lost.
    ASSERT_TRUE(store.append(u("small"), QString(), QString(), kNow));
    EXPECT_TRUE(brokenCopies(folder()).isEmpty());
    now = entriesOf(store);
    ASSERT_EQ(now.size(), 9);
    EXPECT_EQ(now[1].toObject().value(u("content")).toString().at(0), QChar(30));

    // An entry that alone is beyond the limit is not kept, and the history stays as it was.
    const QByteArray before = fileBytes(store.filePath());
    testing::internal::CaptureStderr();
    // Content of maxFileBytes plus 1 MB cannot fit even alone. append returns false, logs the
    // reason, and leaves the file byte for byte as it was.
    EXPECT_FALSE(store.append(content(HistoryStore::maxFileBytes + mb, 15), QString(), QString(), kNow));
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[history] an entry larger than history.json may grow (64 MB) is not kept\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(fileBytes(store.filePath()), before);
    EXPECT_TRUE(brokenCopies(folder()).isEmpty());
}
