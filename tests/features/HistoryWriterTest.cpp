// The window's history writer: changes written off the caller's thread, in order, those that
// come during a write together in the next, none lost at the end; readers see them at once.
#include "features/HistoryStore.h"
#include "features/HistoryWriter.h"
#include "QtPrint.h"
#include "../support/FileBytes.h"
#include "../support/HeldHistoryWriter.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace features;

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

QDateTime at(int second)
{
    return QDateTime(QDate(2026, 12, 14), QTime(10, 15, second));
}

// "content" and "favorite" of each entry, newest first: "text" or "text*".
QStringList shown(const QJsonArray &entries)
{
    QStringList out;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        out << entry.value(u("content")).toString() + (entry.value(u("favorite")).toBool() ? u("*") : QString());
    }
    return out;
}

// The file as it is on the disk now.
QStringList inFile(const QString &folder)
{
    QJsonArray entries;
    HistoryStore(folder).read(entries);
    return shown(entries);
}

QStringList seenBy(const HistoryWriter &writer)
{
    QJsonArray entries;
    writer.read(entries);
    return shown(entries);
}

HistoryStore::EntryRef refTo(const QString &content, int second)
{
    return {-1, at(second).toString(u("yyyy-MM-dd HH:mm:ss")), content};
}

class HistoryWriterTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder = tmp.filePath(u("history"));
};

}  // namespace

// While a write is under way, what comes waits: readers see it at once, the file gets all of
// it, in the order it came, in the one write that follows.
TEST_F(HistoryWriterTest, ChangesAreWrittenInOrderAndThoseThatComeDuringAWriteTogether)
{
    HistoryWriter writer(folder);
    HeldHistoryWriter held(writer);
    writer.append(u("one"), QString(), QString(), at(1));
    held.waitHeld();

    writer.append(u("two"), QString(), QString(), at(2));
    writer.append(u("three"), QString(), QString(), at(3));
    writer.toggleFavorite(refTo(u("two"), 2));
    writer.remove(refTo(u("one"), 1));
    writer.toggleFavorite(refTo(u("gone"), 9));  // an entry no longer there changes nothing
    writer.append(u("four"), QString(), QString(), at(4));
    const QStringList expected{u("four"), u("three"), u("two*")};
    EXPECT_EQ(inFile(folder), QStringList{u("one")});
    EXPECT_EQ(seenBy(writer), expected);

    held.release();
    writer.waitUntilWritten();
    EXPECT_EQ(inFile(folder), expected);
    EXPECT_EQ(seenBy(writer), expected);
    EXPECT_EQ(held.writes(), (std::vector<int>{1, 5}));
    // The file is as the store writes it: indented, six members an entry.
    EXPECT_TRUE(fileBytes(HistoryStore(folder).filePath()).startsWith("[\n    {\n"));

    // Clearing: the two bytes the history dialog has always left, and then a history again.
    writer.clear();
    writer.waitUntilWritten();
    EXPECT_EQ(fileBytes(HistoryStore(folder).filePath()), QByteArray("[]"));
    writer.append(u("five"), QString(), QString(), at(5));
    EXPECT_EQ(seenBy(writer), QStringList{u("five")});
    writer.waitUntilWritten();
    EXPECT_EQ(inFile(folder), QStringList{u("five")});
}

// The writer's end writes whatever is still queued; a change that comes after the end is
// written at once by whoever makes it.
TEST_F(HistoryWriterTest, NothingQueuedIsLostAtTheEnd)
{
    QStringList expected;
    {
        auto writer = std::make_unique<HistoryWriter>(folder);
        auto held = std::make_unique<HeldHistoryWriter>(*writer);
        writer->append(u("0"), QString(), QString(), at(0));
        held->waitHeld();
        for (int i = 1; i <= 30; ++i)
            writer->append(QString::number(i), QString(), QString(), at(i));
        for (int i = 30; i >= 0; --i)
            expected << QString::number(i);
        held.reset();
        writer.reset();
    }
    EXPECT_EQ(inFile(folder), expected);

    HistoryWriter ended(folder);
    ended.finish();
    ended.append(u("late"), QString(), QString(), at(40));
    expected.prepend(u("late"));
    EXPECT_EQ(inFile(folder), expected);
}

// A history that cannot be written loses the change, says so, and is left as it was; nobody
// waiting for it waits for ever.
TEST_F(HistoryWriterTest, AChangeThatCannotBeWrittenIsSaid)
{
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    HistoryWriter writer(folder);
    QSignalSpy failed(&writer, &HistoryWriter::failed);
    QSignalSpy written(&writer, &HistoryWriter::written);
    writer.append(u("lost"), QString(), QString(), at(1));
    writer.waitUntilWritten();
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(written.size(), 0);
    EXPECT_EQ(fileBytes(folder), QByteArray("not a folder"));
}
