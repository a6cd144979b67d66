/*
 * Checks `writeStoredZip`, `storedZipSize`, `zipCrc32` and `xmlEscape`. The archives are compared
 * byte for byte and opened with `unzip` and Python's zipfile. The size limits of the stored format
 * are tested through `storedZipSize` alone. Failed writes, whether from too many entries, a
 * missing folder or a file-size limit, must leave any earlier file untouched and no temporary file
 * behind.
 */
#include "documents/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A readable marker instead of an empty array, so a missing file cannot match an expected
    // empty archive.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// Returns the exit code, or -1 if the tool does not finish within 60 seconds or does not exit
// normally.
int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess proc;
    proc.start(program, args);
    if (!proc.waitForFinished(60000))
        return -1;
    if (out)
        *out = proc.readAllStandardOutput();
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}

}  // namespace

TEST(ZipWriter, Crc32KnownValues)
{
    // CRC-32 of no bytes is 0; "123456789" gives the standard check value.
    EXPECT_EQ(zipCrc32(QByteArray()), 0u);
    EXPECT_EQ(zipCrc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(zipCrc32("a"), 0xE8B7BE43u);
    EXPECT_EQ(zipCrc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.zip");
    ASSERT_TRUE(writeStoredZip(path, {}));
    // An archive without entries is just the 22-byte end record, with zero counts and offsets.
    EXPECT_EQ(readFile(path), hex("504b0506 0000 0000 0000 0000 00000000 00000000 0000"));
}

TEST(ZipWriter, OneEntryByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("one.zip");
    ASSERT_TRUE(writeStoredZip(path, {{"a.txt", "hello"}}));
    const QByteArray expected =
        // local header, name, content
        hex("504b0304 1400 0008 0000 0000 0000 86a61036 05000000 05000000 0500 0000") + "a.txt" + "hello" +
        // central directory header, name
        hex("504b0102 1400 1400 0008 0000 0000 0000 86a61036 05000000 05000000 0500 0000 0000 0000 0000 00000000 "
            "00000000") +
        "a.txt" +
        // end record: one entry, directory of 51 bytes at offset 40
        hex("504b0506 0000 0000 0100 0100 33000000 28000000 0000");
    // Comparing hex forms makes a mismatch print readable bytes.
    EXPECT_EQ(readFile(path).toHex(), expected.toHex());
}

TEST(ZipWriter, EmptyContentHasZeroCrcAndSizes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("e.zip");
    ASSERT_TRUE(writeStoredZip(path, {{"e", QByteArray()}}));
    const QByteArray zip = readFile(path);
    // Bytes 14 to 25 of the local header hold the CRC, the compressed size and the plain size, and
    // all are zero here.
    EXPECT_EQ(zip.mid(14, 12), QByteArray(12, '\0'));
    // Local header 30 bytes, one-byte name, central header 46 bytes, the name again, and the
    // 22-byte end record.
    EXPECT_EQ(zip.size(), 30 + 1 + 46 + 1 + 22);
}

TEST(ZipWriter, CommonReadersOpenTheArchive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("many.zip");
    // Bytes cycle through i*7 cut to a char; index 40 gives 280, stored as 24.
    QByteArray big(70000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    const QVector<QPair<QString, QByteArray>> entries{
        {"[Content_Types].xml", "<x/>"},
        {"目录/表格.txt", QString("中文内容").toUtf8()},
        {"empty", QByteArray()},
        {"bin/data", big},
    };
    ASSERT_TRUE(writeStoredZip(path, entries));
    QByteArray out;
    // unzip -t reads every entry and checks its CRC; its output is shown on failure.
    EXPECT_EQ(runTool("unzip", {"-t", path}, &out), 0) << out.toStdString();

    // Python's zipfile decodes names by flag bit 11 and checks each CRC on reading.
    const QString script =
        QStringLiteral("import json,sys,zipfile\n"
                       "z=zipfile.ZipFile(sys.argv[1])\n"
                       "print(json.dumps([[i.filename,i.compress_type,len(z.read(i))] for i in z.infolist()]))\n");
    // The script prints, for each entry, its name, its compression method and the length read
    // back.
    ASSERT_EQ(runTool("/usr/bin/python3", {"-c", script, path}, &out), 0);
    const QJsonArray list = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(list.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonArray e = list.at(i).toArray();
        EXPECT_EQ(e.at(0).toString(), entries.at(i).first);
        EXPECT_EQ(e.at(1).toInt(), 0);  // stored
        EXPECT_EQ(e.at(2).toInt(), entries.at(i).second.size());
    }
}

TEST(ZipWriter, MissingFolderFails)
{
    QTemporaryDir dir;
    // The writer reports failure instead of creating missing folders.
    EXPECT_FALSE(writeStoredZip(dir.filePath("no/such/folder/x.zip"), {{"a", "b"}}));
}

TEST(ZipWriter, TooManyEntriesFailAndKeepTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("limit.zip");
    writeFile(path, "earlier");
    // 65536 entries do not fit the 16-bit entry counts, so the write must fail before it replaces
    // "earlier".
    QVector<QPair<QString, QByteArray>> entries(65536, {QStringLiteral("n"), QByteArray()});
    EXPECT_FALSE(writeStoredZip(path, entries));
    EXPECT_EQ(readFile(path), QByteArray("earlier"));

    entries.removeLast();
    ASSERT_TRUE(writeStoredZip(path, entries));
    const QByteArray zip = readFile(path);
    // Each entry with a one-byte name and no content takes 30+1+46+1 = 78 bytes, plus one end
    // record.
    EXPECT_EQ(zip.size(), 65535 * (30 + 1 + 46 + 1) + 22);
    // Both 16-bit entry counts in the end record hold 65535, the largest they allow.
    EXPECT_EQ(zip.mid(zip.size() - 22 + 8, 4), hex("ffffffff"));
}

TEST(ZipWriter, SizeLimitsOfTheStoredFormat)
{
    const qint64 gib = 1024ll * 1024 * 1024;
    struct Case {
        QVector<QPair<qint64, qint64>> sizes;
        qint64 expected;
    };
    // Each pair is a name length and a content size, and -1 means the archive cannot be written.
    const Case cases[] = {
        {{}, 22},
        {{{5, 5}}, 40 + 51 + 22},
        {{{1, 3 * gib}}, 30 + 1 + 3 * gib + 46 + 1 + 22},
        {{{1, 3 * gib}, {1, 2 * gib}}, -1},  // the second entry's data runs past 4 GiB
        {{{1, 4 * gib}}, -1},
        {{{65535, 0}}, 30 + 65535 + 46 + 65535 + 22},
        {{{65536, 0}}, -1},  // name length is a 16-bit field
        {QVector<QPair<qint64, qint64>>(65535, {1, 0}), 65535ll * 78 + 22},
        {QVector<QPair<qint64, qint64>>(65536, {1, 0}), -1},
    };
    // The index in the message points to the failing case.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(storedZipSize(cases[i].sizes), cases[i].expected) << "case " << i;
}

TEST(ZipWriter, FailedWriteKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.zip");
    writeFile(path, "earlier archive");

    // A file size limit makes the write fail halfway, as a full disk would.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The old limit is kept so it can be restored right after the write.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 4096 bytes lets the write begin and makes it fail partway through the 100000-byte entry.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // SIGXFSZ is ignored, so going past the limit makes the write fail instead of ending the
    // process.
    const bool ok = writeStoredZip(path, {{"big", QByteArray(100000, 'x')}});
    // Restored before the checks, so later tests run without the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(path), QByteArray("earlier archive"));
    // Only the earlier file may remain; a leftover partial or temporary file would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.zip"}) << "temporary file left behind";
}

TEST(ZipWriter, XmlEscapeTable)
{
    struct Case {
        QString in;
        QString out;
    };
    // Characters that XML does not allow, such as most controls, U+FFFE and U+FFFF, are dropped;
    // tab, LF and CR are kept, and both quote kinds are escaped.
    const Case cases[] = {
        {"a<b&c\"d", "a&lt;b&amp;c&quot;d"},
        {"x>y 'z'", "x&gt;y &apos;z&apos;"},
        {"&lt;", "&amp;lt;"},  // escapes again
        {"中文 表格", "中文 表格"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {QString("a") + QChar(0) + "b" + QChar(1) + QChar(0x0B) + QChar(0x0C) + QChar(0x1F) + "c", "abc"},
        {QString("x") + QChar(0xFFFE) + QChar(0xFFFF) + "y", "xy"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80")},  // surrogate pair kept
        {QString(QChar(0x7F)), QString(QChar(0x7F))},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xmlEscape(c.in), c.out) << c.in.toStdString();
}
