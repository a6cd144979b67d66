// Reply bodies that move from memory to a temporary file as they grow.
#include "http/ReplyBody.h"
#include "http/ReplyDiskBudget.h"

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
        {10, 10},          // all in memory
        {10, limit},       // the dropped part moved the body to the file
        {limit + 5, 100},  // in the file before and after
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

// A reply's file claims its bytes from the disk budget as it is written; one that does not
// fit is refused (too large for any client's share, or past what its client or all clients
// have left), and what a reply held comes back once its file and every reader of it are gone.
TEST_F(ReplyBodyTest, FilesClaimTheirBytesFromTheDiskBudget)
{
    constexpr qint64 KiB = 1024;
    auto budget = std::make_shared<ReplyDiskBudget>();
    budget->setLimits(4 * 1024 * KiB, 2 * 1024 * KiB);
    const QByteArray piece(256 * int(KiB), 'p');
    // Writes pieces into body until it holds size bytes; why it was refused, if it was.
    const auto write = [&](ReplyBody &body, qint64 size) -> std::string {
        try {
            while (body.size() < size)
                body.append(piece);
            return "";
        } catch (const ReplyRefused &refused) {
            return refused.tooLarge ? "too large" : "no room";
        }
    };

    // In memory a body claims nothing; in its file it does.
    ReplyBody a(budget->claim("10.0.0.1"));
    EXPECT_EQ(write(a, 512 * KiB), "");
    EXPECT_EQ(budget->held(), 0);
    EXPECT_EQ(write(a, 1536 * KiB), "");
    EXPECT_EQ(budget->heldFor("10.0.0.1"), 1536 * KiB);

    const auto refusal = [&](const QByteArray &client, qint64 size) {
        ReplyBody body(budget->claim(client));
        return write(body, size);
    };
    EXPECT_EQ(refusal("10.0.0.9", 2 * 1024 * KiB + 1), "too large");
    EXPECT_EQ(refusal("10.0.0.1", 1280 * KiB), "no room");
    {
        ReplyBody other(budget->claim("10.0.0.3"));
        EXPECT_EQ(write(other, 1536 * KiB), "");
        EXPECT_EQ(refusal("10.0.0.2", 1280 * KiB), "no room");
        EXPECT_EQ(budget->held(), 3072 * KiB);
    }
    // Refused or gone, the others gave back what they had.
    EXPECT_EQ(budget->held(), 1536 * KiB);
    ReplyBody within(budget->claim("10.0.0.2"));
    EXPECT_EQ(write(within, 1280 * KiB), "");
    within.takeReply(200, "text/plain");
    EXPECT_EQ(budget->held(), 1536 * KiB);

    // The claim goes with the reply: held while a reader of it is, back when the last goes.
    HttpReply reply = a.takeReply(200, "application/json");
    ASSERT_TRUE(reply.bodyFile);
    std::shared_ptr<QIODevice> reader = reply.bodyFile;
    reply = HttpReply();
    EXPECT_GE(budget->held(), 1536 * KiB);
    EXPECT_EQ(reader->size(), 1536 * KiB);
    reader.reset();
    EXPECT_EQ(budget->held(), 0);
    EXPECT_TRUE(budget->hasRoom("10.0.0.1"));
}

// A reader never gives more than the size its file had when the reply was made: whatever is
// written to the file later, the body matches the length its head announced.
TEST_F(ReplyBodyTest, AReaderKeepsToTheSizeItWasMadeWith)
{
    ReplyBody body;
    body.append(pattern(ReplyBody::kInMemoryBytes + 10));
    StoredFile stored = body.takeFile();
    const std::shared_ptr<QIODevice> reader = stored.reader();
    ASSERT_TRUE(stored.file->seek(stored.size));
    stored.file->write("more bytes written later");
    EXPECT_EQ(reader->size(), ReplyBody::kInMemoryBytes + 10);
    EXPECT_EQ(reader->readAll(), pattern(ReplyBody::kInMemoryBytes + 10));
    EXPECT_TRUE(reader->atEnd());
}

}  // namespace
