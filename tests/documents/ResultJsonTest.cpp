/*
 * Checks that the result builders (full, text, error, file-error and PDF summary) and the
 * automation documents write exact, compact JSON. Each test builds `OcrBlock` values with `block`
 * and compares the output byte for byte, then re-reads it with Qt's parser through `parseObject`.
 * `jsonEscape` is checked for how it turns any byte string into a valid JSON string, with
 * ill-formed UTF-8 replaced. Numbers must be written with full stops even under a decimal-comma
 * locale. That test changes the process-wide C and C++ locales and sets them back before its
 * checks.
 */
#include "documents/ResultJson.h"
#include "documents/TiptraceJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <random>

namespace {

// The defaults for angle, angle score and end match the example block, so most cases only give
// text, score and box.
OcrBlock block(const std::string &text, float score, std::vector<int> box, int angle = 0, float angleScore = 0.9998f,
               const std::string &end = "\n")
{
    OcrBlock b;
    b.text = text;
    b.score = score;
    b.box = std::move(box);
    b.angle = angle;
    b.angleScore = angleScore;
    b.end = end;
    return b;
}

OcrBlock totalBlock()
{
    return block("Total 12.50", 0.9731f, {10, 20, 110, 20, 110, 44, 10, 44});
}

// Uses non-fatal checks, so loops that call it keep running after a bad document; on a parse
// failure it returns an empty object.
QJsonObject parseObject(const std::string &doc)
{
    QJsonParseError err;
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(doc), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << " in " << doc;
    EXPECT_TRUE(d.isObject()) << doc;
    return d.object();
}

// The UTF-8 bytes of U+FFFD, the replacement character that `jsonEscape` writes for ill-formed
// input.
const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(ResultJson, ExampleDocumentsByteForByte)
{
    const std::vector<OcrBlock> blocks{totalBlock()};
    // "text" joins each block's text with its end, and both scores are written with four decimals.
    EXPECT_EQ(
        buildFullResultJson(blocks, "", ""),
        R"({"code":0,"text":"Total 12.50\n","blockCount":1,"blocks":[{"text":"Total 12.50","score":0.9731,"box":[10,20,110,20,110,44,10,44],"angle":0,"angleScore":0.9998,"end":"\n"}]})");
    EXPECT_EQ(buildTextResultJson(blocks, "", ""), R"({"code":0,"text":"Total 12.50\n","blockCount":1})");
}

TEST(ResultJson, EmptyBlockList)
{
    // An empty list still gives an empty "text" and an empty "blocks" array; neither key is
    // dropped.
    EXPECT_EQ(buildFullResultJson({}, "", ""), R"({"code":0,"text":"","blockCount":0,"blocks":[]})");
    EXPECT_EQ(buildTextResultJson({}, "", ""), R"({"code":0,"text":"","blockCount":0})");
}

TEST(ResultJson, FileAndPdfPlacement)
{
    // "text" is "a" + " " + "b" + "", and the empty box is written as [].
    const std::vector<OcrBlock> blocks{block("a", 0.5f, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 1.0f, " "),
                                       block("b", 0.5f, {}, 0, 1.0f, "")};
    // "pdf" follows "blockCount" in the full document and precedes it in the text document.
    EXPECT_EQ(buildFullResultJson(blocks, "C:/scans/\"q\".png", "JVBERi0x+/=="),
              R"({"file":"C:/scans/\"q\".png","code":0,"text":"a b","blockCount":2,"pdf":"JVBERi0x+/==","blocks":[)"
              R"({"text":"a","score":0.5000,"box":[1,2,3,4,5,6,7,8],"angle":1,"angleScore":1.0000,"end":" "},)"
              R"({"text":"b","score":0.5000,"box":[],"angle":0,"angleScore":1.0000,"end":""}]})");
    // The text document has no "blocks", so "pdf" is placed before "blockCount".
    EXPECT_EQ(buildTextResultJson(blocks, "C:/scans/\"q\".png", "JVBERi0x+/=="),
              R"({"file":"C:/scans/\"q\".png","code":0,"text":"a b","pdf":"JVBERi0x+/==","blockCount":2})");
}

TEST(ResultJson, ErrorDocuments)
{
    // The quote and newline inside the message are escaped like any other string.
    EXPECT_EQ(buildErrorJson("cannot open \"x\"\n"), R"({"code":1,"msg":"cannot open \"x\"\n"})");
    EXPECT_EQ(buildFileErrorJson("a\\b.png", "unknown error"), R"({"file":"a\\b.png","code":1,"msg":"unknown error"})");
    EXPECT_EQ(buildFileErrorJson("", "x"), R"({"file":"","code":1,"msg":"x"})");
    // A failure that ends a command-line run carries its exit code.
    EXPECT_EQ(buildErrorJson("OCR init failed", 2), R"({"code":2,"msg":"OCR init failed"})");
    EXPECT_EQ(buildPdfSummaryJson(3, "JVBERi0x+/=="), R"({"code":0,"pdfPages":3,"pdf":"JVBERi0x+/=="})");
}

TEST(TiptraceJson, ResultAndListDocuments)
{
    EXPECT_EQ(tiptraceResultJson(true, "85,20", "已单击: 确定 (85,20)"),
              R"J({"success":true,"data":"85,20","message":"已单击: 确定 (85,20)"})J");
    EXPECT_EQ(tiptraceResultJson(false, "a\"b\n\x01 确定", ""),
              R"J({"success":false,"data":"a\"b\n\u0001 确定","message":""})J");

    EXPECT_EQ(tiptraceListJson({}, 0, 0, ListScore::Float), R"J({"success":true,"data":[],"message":"识别完成"})J");
    // The second block has only two box values; the list pads every box to eight numbers.
    const std::vector<OcrBlock> blocks = {block("确定", 0.973125f, {10, 10, 110, 10, 110, 30, 10, 30}),
                                          block("x", 0.5f, {1, 2}), block("y\"", 1.0f, {0, 0, 0, 0, 0, 0, 0, 0})};
    // The command line writes a score as a stream writes a float, the service with two
    // decimals; nothing else differs.
    const struct {
        ListScore score;
        const char *scores[3];
    } forms[] = {
        {ListScore::Float, {"0.973125", "0.5", "1"}},
        {ListScore::TwoDecimals, {"0.97", "0.50", "1.00"}},
    };
    for (const auto &form : forms) {
        EXPECT_EQ(tiptraceListJson(blocks, 0, 0, form.score),
                  std::string(R"J({"success":true,"data":[)J") +
                      R"J({"index":0,"text":"确定","box":[10,10,110,10,110,30,10,30],"score":)J" + form.scores[0] +
                      R"J(},{"index":1,"text":"x","box":[1,2,0,0,0,0,0,0],"score":)J" + form.scores[1] +
                      R"J(},{"index":2,"text":"y\"","box":[0,0,0,0,0,0,0,0],"score":)J" + form.scores[2] +
                      R"J(}],"message":"识别完成"})J");
        // A captured region reports screen coordinates; missing values stay zero.
        const std::string shifted = tiptraceListJson({blocks[0], blocks[1]}, 100, 7, form.score);
        // The offsets 100 and 7 are added to each x and y: 10+100 = 110 and 10+7 = 17.
        EXPECT_NE(shifted.find(R"("box":[110,17,210,17,210,37,110,37])"), std::string::npos) << shifted;
        // Only the two given values of {1,2} are shifted; the padded zeros are not.
        EXPECT_NE(shifted.find(R"("box":[101,9,0,0,0,0,0,0])"), std::string::npos) << shifted;
        // A negative offset must still give a parseable document.
        parseObject(tiptraceListJson(blocks, -5, 3, form.score));
    }
}

TEST(ResultJson, NumberFormats)
{
    struct Case {
        float score;
        const char *expected;
    };
    // Scores are rounded to four decimals: 0.99999 becomes 1.0000, and NaN or an infinity becomes
    // 0.0000, since JSON has no such numbers.
    const Case cases[] = {
        {0.5f, "0.5000"},
        {0.12345f, "0.1235"},
        {0.98765f, "0.9876"},  // the float lies just below 0.98765
        {1.0f, "1.0000"},
        {0.0f, "0.0000"},
        {0.99999f, "1.0000"},
        {123456.0f, "123456.0000"},  // no digit grouping
        {std::numeric_limits<float>::quiet_NaN(), "0.0000"},
        {std::numeric_limits<float>::infinity(), "0.0000"},
        {-std::numeric_limits<float>::infinity(), "0.0000"},
    };
    for (const Case &c : cases) {
        // Called without file or PDF arguments; the expected document has neither key. The box is
        // written as plain ints down to the smallest int, spelled -2147483647 - 1 because
        // 2147483648 does not fit an int literal.
        const std::string doc =
            buildFullResultJson({block("x", c.score, {-3, 0, 2147483647, -2147483647 - 1}, 1, c.score)});
        const std::string expected =
            std::string(R"({"code":0,"text":"x\n","blockCount":1,"blocks":[{"text":"x","score":)") + c.expected +
            R"(,"box":[-3,0,2147483647,-2147483648],"angle":1,"angleScore":)" + c.expected + R"(,"end":"\n"}]})";
        EXPECT_EQ(doc, expected) << "score " << c.score;
        // Rechecks that every number form, including the replaced NaN, parses.
        parseObject(doc);
    }
}

TEST(ResultJson, EscapeTable)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\t\r\n\b\f", "\\t\\r\\n\\b\\f"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {std::string("\x01", 1), "\\u0001"},
        {std::string("\0", 1), "\\u0000"},
        {"\x0B\x1F", "\\u000b\\u001f"},
        {"\x7F", "\x7F"},
        {"a/b", "a/b"},
        {"合计 ¥12", "合计 ¥12"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a four-byte sequence passes whole
        // Ill-formed UTF-8: each maximal ill-formed part becomes one U+FFFD.
        {"\xFF", kFffd},
        {"a\xC3", "a" + kFffd},
        {"\xE4\xB8x", kFffd + "x"},
        {"\xC0\xAF", kFffd + kFffd},                          // overlong
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // encoded surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\x80\"", kFffd + "\\\""},
        {"scan_\xE9t\xE9.png", "scan_" + kFffd + "t" + kFffd + ".png"},  // Latin-1 file name
    };
    // Streams the raw input on failure, so a bad case can be found by its bytes.
    for (const Case &c : cases)
        EXPECT_EQ(jsonEscape(c.in), c.out) << "input " << c.in;
}

TEST(ResultJson, EveryDocumentParsesAndKeepsItsText)
{
    // Covers each kind of escape together with multi-byte text and a slash.
    const std::string tricky = "tab\tcr\rquote\"back\\ctl\x01\x1F del\x7F 中文 /";
    const std::vector<OcrBlock> blocks{block(tricky, 0.25f, {0, 0, 1, 0, 1, 1, 0, 1}, 0, 0.75f, tricky)};
    const QString expected = QString::fromStdString(tricky);

    const QJsonObject full = parseObject(buildFullResultJson(blocks, tricky, "QUJD"));
    EXPECT_EQ(full.value("file").toString(), expected);
    // "text" is the block's text followed by its end, and here both are the tricky string.
    EXPECT_EQ(full.value("text").toString(), expected + expected);
    EXPECT_EQ(full.value("pdf").toString(), "QUJD");
    const QJsonObject b = full.value("blocks").toArray().at(0).toObject();
    EXPECT_EQ(b.value("text").toString(), expected);
    EXPECT_EQ(b.value("end").toString(), expected);
    EXPECT_DOUBLE_EQ(b.value("score").toDouble(), 0.25);
    EXPECT_EQ(b.value("box").toArray().size(), 8);

    // With an empty file name and PDF, both keys are left out of the text document.
    const QJsonObject text = parseObject(buildTextResultJson(blocks, "", ""));
    EXPECT_EQ(text.value("blockCount").toInt(), 1);
    EXPECT_FALSE(text.contains("file"));
    EXPECT_FALSE(text.contains("pdf"));

    EXPECT_EQ(parseObject(buildErrorJson(tricky)).value("msg").toString(), expected);
    EXPECT_EQ(parseObject(buildFileErrorJson(tricky, tricky)).value("file").toString(), expected);

    const std::vector<OcrBlock> plain{block("a", 0.5f, {1, 2}), block("b", 0.5f, {3, 4})};
    for (const std::string &doc : {buildFullResultJson(plain, "f", "QUJD"), buildTextResultJson(plain, "f", "QUJD"),
                                   buildErrorJson("x\n"), buildFileErrorJson("f", "m\n")}) {
        ASSERT_FALSE(doc.empty());
        EXPECT_EQ(doc.back(), '}');
        // A compact document has no raw whitespace; the "\n" in the messages is written as an
        // escape, so it does not count.
        EXPECT_EQ(doc.find_first_of(" \n\r\t"), std::string::npos) << "compact document expected: " << doc;
        parseObject(doc);
    }
}

// Raw bytes take the path of file names, so each must come out as a valid string.
TEST(ResultJson, RandomBytesAlwaysGiveValidJson)
{
    // File names on Linux are raw bytes; whatever they hold, the document must parse.
    std::mt19937 rng(12345);
    // Lengths 0 to 24 include the empty string, and the fixed seed makes a failing round
    // reproducible.
    std::uniform_int_distribution<int> byte(0, 255), len(0, 24);
    for (int round = 0; round < 2000; ++round) {
        std::string s(static_cast<size_t>(len(rng)), '\0');
        for (char &c : s)
            c = static_cast<char>(byte(rng));
        const std::string doc = buildFileErrorJson(s, s);
        QJsonParseError err;
        QJsonDocument::fromJson(QByteArray::fromStdString(doc), &err);
        // Stops at the first bad round and reports its number.
        ASSERT_EQ(err.error, QJsonParseError::NoError) << "round " << round << ": " << err.errorString().toStdString();
    }
}

namespace {

// Makes a locale with a decimal comma current for the process: the system's de_DE.UTF-8,
// or, on a machine without it, one compiled into a temporary folder.
bool useDecimalCommaLocale(QTemporaryDir &dir)
{
    // The installed locale is preferred; the compiled one needs the temporary folder to exist for
    // as long as the locale is in use.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return true;
    // Output is discarded; only the exit status decides.
    const QString cmd = QStringLiteral("localedef -i de_DE -f UTF-8 '%1/de_DE.UTF-8' >/dev/null 2>&1").arg(dir.path());
    if (std::system(cmd.toLocal8Bit().constData()) != 0)
        return false;
    // LOCPATH makes the next setlocale look in the temporary folder.
    setenv("LOCPATH", dir.path().toLocal8Bit().constData(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace

TEST(ResultJson, DecimalCommaLocaleStillWritesFullStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(useDecimalCommaLocale(dir)) << "no de_DE.UTF-8 locale (scripts/setup.sh generates it)";
    char probe[16];
    // Confirms that printf really writes a comma, so the test cannot pass under a locale that
    // changes nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale does not use a decimal comma";

    // Built while only the C locale is German; the global C++ locale is still the classic one
    // here.
    const std::string doc = buildFullResultJson({block("x", 0.5f, {1000, 2000}, 0, 0.12345f)});
    // The automation list is written through a stream, which follows the global C++ locale.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    const std::string list = tiptraceListJson({block("x", 0.5f, {1000, 2000})}, 0, 0, ListScore::Float);
    const std::string twoDecimals = tiptraceListJson({block("x", 0.5f, {1000, 2000})}, 0, 0, ListScore::TwoDecimals);
    // Both locales are restored before the checks, so a failure does not leave later tests running
    // in German.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
    // Full stops are kept, and 1000 and 2000 are written without grouping separators.
    EXPECT_EQ(
        doc,
        R"({"code":0,"text":"x\n","blockCount":1,"blocks":[{"text":"x","score":0.5000,"box":[1000,2000],"angle":0,"angleScore":0.1235,"end":"\n"}]})");
    // The stream form gives 0.5 and the two-decimal form 0.50, with no comma in either.
    EXPECT_EQ(
        list,
        R"J({"success":true,"data":[{"index":0,"text":"x","box":[1000,2000,0,0,0,0,0,0],"score":0.5}],"message":"识别完成"})J");
    EXPECT_EQ(
        twoDecimals,
        R"J({"success":true,"data":[{"index":0,"text":"x","box":[1000,2000,0,0,0,0,0,0],"score":0.50}],"message":"识别完成"})J");
}
