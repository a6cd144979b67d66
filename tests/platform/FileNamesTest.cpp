/*
 * These tests check the conversion between raw file name bytes and QString. decodeFileName and
 * encodeFileName must give back every byte sequence unchanged. shownFileName writes a text form in
 * which only bytes that are not valid UTF-8 become \x escapes and backslashes are doubled, and
 * fileNameFromShown reads that form back. absoluteFileName is checked to keep the current folder's
 * bytes exactly.
 */
#include "platform/FileNames.h"
#include "tests/support/AnyNameTempDir.h"

#include <QDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Each case makes four checks: bytes to name to bytes, name to shown text, shown text back to the
// same name, and shown text straight back to the bytes.
TEST(FileNames, EveryByteSurvivesAndOnlyInvalidUtf8IsEscaped)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        std::string shown;
    };
    // Example "backslash and Latin-1": the backslash is doubled, and the byte that is not UTF-8
    // becomes a four-character escape after it.
    const Case cases[] = {
        {"ASCII", "scan 1.png", "scan 1.png"},
        {"two, three and four byte UTF-8", "caf\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80"},
        {"Latin-1", "caf\xe9.png", "caf\\xe9.png"},
        {"bytes that start nothing", "\xff\xfe\x80", "\\xff\\xfe\\x80"},
        {"overlong slash",
         "a\xc0\xaf"
         "b",
         "a\\xc0\\xafb"},
        {"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut short at the end", "x\xe6\x96", "x\\xe6\\x96"},
        {"cut short before ASCII", "\xe6\x96z", "\\xe6\\x96z"},
        {"backslashes", "a\\b\\xe9", "a\\\\b\\\\xe9"},
        {"backslash and Latin-1", "\\\xe9", "\\\\\\xe9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = decodeFileName(c.bytes);
        EXPECT_EQ(encodeFileName(name), c.bytes);
        EXPECT_EQ(shownFileName(name), c.shown);
        EXPECT_EQ(fileNameFromShown(c.shown), name);
        EXPECT_EQ(encodeFileName(fileNameFromShown(c.shown)), c.bytes);
    }
}

TEST(FileNames, ValidNamesReadAsQtReadsThem)
{
    const QByteArray utf8 = "\xe8\xaf\x86\xe5\x88\xab/r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x93\x84.pdf";
    // For valid UTF-8, the decoded name equals Qt's own fromUtf8 result, so valid names look the
    // same in Qt widgets.
    EXPECT_EQ(decodeFileName(utf8), QString::fromUtf8(utf8));
    EXPECT_EQ(encodeFileName(QString::fromUtf8(utf8)), utf8);
}

TEST(FileNames, ABackslashThatStartsNoEscapeStandsForItself)
{
    // Forms shownFileName never writes: \x with an ASCII value or no hex digits, a lone
    // backslash at the end.
    for (const char *text : {"a\\x41", "a\\xzz", "a\\x9", "a\\", "\\q"})
        EXPECT_EQ(encodeFileName(fileNameFromShown(text)), QByteArray(text)) << text;
}

TEST(FileNames, AbsoluteNamesKeepTheBytesOfTheCurrentFolder)
{
    AnyNameTempDir dir;
    const QByteArray root = dir.bytes();
    const QByteArray folder = root + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // The previous working folder is kept, so it can be restored once both names are computed.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The current folder's name holds a byte that is not UTF-8, so any text round trip of the cwd
    // would change it.
    ASSERT_EQ(::chdir(folder.constData()), 0);
    // The result expected below has "sub/.." collapsed, and the trailing invalid byte is kept.
    const QString absolute = absoluteFileName(decodeFileName("sub/../a\xff.png"));
    // An already absolute name is only cleaned: "/./" is removed.
    const QString already = absoluteFileName(decodeFileName(root + "/./x.png"));
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(encodeFileName(absolute), folder + "/a\xff.png");
    EXPECT_EQ(encodeFileName(already), root + "/x.png");
}
