// Reply bodies that move from memory to a temporary file as they grow.
#include "http/ReplyBody.h"

#include <QBuffer>
#include <QDir>
#include <QIODevice>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Bytes of every value, so that a piece read twice or skipped shows.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QByteArray contentOf(const HttpReply &reply)
{
    if (!reply.bodyFile)
        return reply.body;
    reply.bodyFile->seek(0);
    return reply.bodyFile->readAll();
}

class ReplyBodyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tempHome.isValid());
        qputenv("TMPDIR", tempHome.path().toUtf8());
    }
    QTemporaryDir tempHome;
};

TEST_F(ReplyBodyTest, Base64IsStreamedWithoutSeamsBetweenPieces)
{
    // Around the size of one piece read from the source and across several.
    const qint64 piece = 3 * 64 * 1024;
    for (const qint64 size : {qint64(0), qint64(1), qint64(2), qint64(3), piece - 1, piece, piece + 1, 2 * piece + 2}) {
        QByteArray source = pattern(size);
        QBuffer device(&source);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        device.seek(device.size());  // read from the start whatever the position
        ReplyBody body;
        body.append(QByteArray("\"pdf\":\""));
        body.appendBase64(device);
        body.append(QByteArray("\"}"));
        const HttpReply reply = body.takeReply(200, "application/json");
        EXPECT_EQ(contentOf(reply), "\"pdf\":\"" + source.toBase64() + "\"}") << size;
        EXPECT_EQ(reply.bodySize(), contentOf(reply).size()) << size;
    }
}

TEST_F(ReplyBodyTest, LargeBodiesGoToAnUnnamedFile)
{
    ReplyBody body;
    const QByteArray line = pattern(1000).toBase64() + '\n';
    QByteArray expected;
    while (expected.size() <= ReplyBody::kInMemoryBytes + line.size()) {
        body.append(line);
        expected += line;
    }
    EXPECT_EQ(body.size(), expected.size());
    const HttpReply reply = body.takeReply(200, "application/x-ndjson");
    ASSERT_TRUE(reply.bodyFile);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(contentOf(reply), expected);
    EXPECT_TRUE(QDir(tempHome.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    ReplyBody small;
    small.append(QByteArray("{}"));
    const HttpReply inMemory = small.takeReply(200, "application/json");
    EXPECT_FALSE(inMemory.bodyFile);
    EXPECT_EQ(inMemory.body, QByteArray("{}"));
}

TEST_F(ReplyBodyTest, TruncateDropsWhatFollowsInMemoryAndInTheFile)
{
    struct Case {
        qint64 first;    // bytes written before the mark
        qint64 dropped;  // bytes written after it and dropped again
    };
    const qint64 limit = ReplyBody::kInMemoryBytes;
    const QList<Case> cases = {
        {10, 10},             // all in memory
        {10, limit},          // the dropped part moved the body to the file
        {limit + 5, 100},     // in the file before and after
    };
    for (const Case &c : cases) {
        ReplyBody body;
        const QByteArray first = pattern(c.first - 1) + '\n';
        body.append(first);
        const qint64 mark = body.size();
        body.append(QByteArray(int(c.dropped), 'z'));
        body.truncate(mark);
        EXPECT_EQ(body.size(), first.size());
        EXPECT_TRUE(body.endsWithNewline());
        body.append(QByteArray("tail"));
        EXPECT_FALSE(body.endsWithNewline());
        EXPECT_EQ(contentOf(body.takeReply(200, "text/plain")), first + "tail") << c.first << " " << c.dropped;
    }
}

TEST_F(ReplyBodyTest, NewlinesAreTrackedAcrossTruncation)
{
    ReplyBody body;
    body.append(QByteArray("{\"a\":1}"));
    EXPECT_FALSE(body.containsNewline());
    const qint64 mark = body.size();
    body.append(QByteArray("\n{\"b\":2}\n"));
    EXPECT_TRUE(body.containsNewline());
    EXPECT_TRUE(body.endsWithNewline());
    body.truncate(mark);
    EXPECT_FALSE(body.containsNewline());
    EXPECT_FALSE(body.endsWithNewline());
}

}  // namespace
