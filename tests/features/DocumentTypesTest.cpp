/*
 * Tests the fixed list of document types offered for extraction, and the small text helpers that
 * extractors use. These helpers clean recognised text, pull values out after labels and validate
 * numbers. Most tests run a table of inputs and expected outputs through one helper, streaming the
 * input on failure so the failing row is named.
 */
#include "features/DocumentExtractors.h"
#include "features/DocumentTypes.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace features;

namespace {

// One input and its expected result as UTF-8 literals, converted with u when compared.
struct Case {
    const char *input;
    const char *expected;
};

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

}  // namespace

TEST(ExtractTypes, EightTypesInFixedOrder)
{
    // The types come back in a fixed order, and only the identity card has a default hotkey; the
    // rest carry the label for none.
    const QList<ExtractType> types = extractTypes();
    const char *const rows[8][3] = {
        {"id_card", "身份证", "ctrl+alt+i"},
        {"bank_card", "银行卡", "无"},
        {"driver_license", "驾驶证", "无"},
        {"vehicle_license", "行驶证", "无"},
        {"business_license", "营业执照", "无"},
        {"invoice", "发票", "无"},
        {"express", "快递单", "无"},
        {"plate", "车牌", "无"},
    };
    ASSERT_EQ(types.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(types[i].key, u(rows[i][0]));
        EXPECT_EQ(types[i].label, u(rows[i][1]));
        EXPECT_EQ(types[i].defaultHotkey, u(rows[i][2]));
    }
    // The capture overlay's extraction menu: the same, as (label, key).
    const QList<QPair<QString, QString>> menu = extractMenuEntries();
    ASSERT_EQ(menu.size(), 8);
    // The menu pairs hold the same data in the other order: label first, then key.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(menu[i], qMakePair(u(rows[i][1]), u(rows[i][0])));
}

// Full-width commas and stops, pipes, tabs and the ideographic space become single blanks, and the
// result is trimmed. A colon followed by a comma becomes an ASCII colon with one blank after it.
TEST(TextHelpers, NormalizeText)
{
    const Case cases[] = {
        {"a，b。", "a b"},                      // no trailing space after a full stop
        {"姓名：，张三", "姓名: 张三"},         // colon then comma: colon and one space
        {"\xe3\x80\x80 A|B , C\t\n", "A B C"},  // ideographic space, pipe, comma, tabs
        {"x,,y", "x y"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeText(u(c.input)), u(c.expected)) << c.input;
}

TEST(TextHelpers, NormalizeIdNumber)
{
    // Blanks and dashes are dropped, letters read for digits are mapped (O to 0, l and i to 1, z
    // to 2), and a lower-case x check character becomes upper case. A leading label is removed.
    const Case cases[] = {
        {"11010119900307001x", "11010119900307001X"},
        {"1101 0119-9003 07OO1l", "110101199003070011"},
        {"iz", "12"},
        {"号码：1234", "1234"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeIdNumber(u(c.input)), u(c.expected)) << c.input;
}

TEST(TextHelpers, CleanFieldValue)
{
    // Blanks, colons and commas are trimmed only at the ends; a colon inside the value stays.
    const Case cases[] = {
        {" ：: 张三:李四 ： ", "张三:李四"},  // inner colon stays
        {"，，", ""},
        {"  value  ", "value"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanFieldValue(u(c.input)), u(c.expected)) << c.input;
}

TEST(TextHelpers, SanitizeFileName)
{
    // 31 units and then a surrogate pair: the pair spans units 32 and 33, so a plain cut at 32
    // would split it.
    const QString surrogateAtCut = QString(31, QLatin1Char('a')) + u("😀b");
    // Forbidden characters and blanks become underscores, runs collapse, underscores at the ends
    // go, an empty result becomes OCR, and the name is cut to 32 UTF-16 units.
    const Case cases[] = {
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"__abc__", "abc"},
        {"  ???  ", "OCR"},
        {"", "OCR"},
        {"张 三", "张_三"},
        {"a : b", "a_b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitizeFileName(u(c.input)), u(c.expected)) << c.input;
    // The 32-unit cut would leave half of the emoji: the whole pair goes instead.
    EXPECT_EQ(sanitizeFileName(surrogateAtCut), QString(31, QLatin1Char('a')));
    // With 30 units first, the pair ends exactly at unit 32 and is kept whole.
    EXPECT_EQ(sanitizeFileName(QString(30, QLatin1Char('a')) + u("😀b")), QString(30, QLatin1Char('a')) + u("😀"));
}

TEST(TextHelpers, FirstCapture)
{
    // Group 1 does not take part, group 2 is blank: group 3 is the answer.
    EXPECT_EQ(firstCapture(u("  42"), u(R"((a)?(\s*)(\d+))")), u("42"));
    // Only blank groups, or no match at all, give an empty string. A returned group is trimmed of
    // blanks and colons, and matching is case-sensitive unless options say otherwise.
    EXPECT_EQ(firstCapture(u("x=  ;"), u(R"(x=(\s*))")), u(""));
    EXPECT_EQ(firstCapture(u("abc"), u(R"((\d+))")), u(""));
    EXPECT_EQ(firstCapture(u("名称：：ABC："), u("名称(.*)")), u("ABC"));
    EXPECT_EQ(firstCapture(u("Card No: 1234"), u(R"(CARD NO:\s*(\d+))")), u(""));
    EXPECT_EQ(firstCapture(u("Card No: 1234"), u(R"(CARD NO:\s*(\d+))"), QRegularExpression::CaseInsensitiveOption),
              u("1234"));
}

TEST(TextHelpers, CompactTextKeepsIdeographicSpace)
{
    // All ASCII whitespace goes, including a lone carriage return, while the ideographic space
    // stays.
    EXPECT_EQ(compactText(u("a b\r\nc\td\re\xe3\x80\x80"
                            "f\n")),
              u("abcde\xe3\x80\x80"
                "f"));
}

TEST(TextHelpers, SplitLines)
{
    // Lines split on CRLF, LF and a lone CR. Each line is normalised as normalizeText does, and
    // lines left blank, such as a lone pipe, are dropped.
    EXPECT_EQ(splitLines(u("a\r\n\r\n  \rb，c\n|\nd")), (QStringList{u("a"), u("b c"), u("d")}));
    EXPECT_TRUE(splitLines(u(" \n\t\r\n")).isEmpty());
}

TEST(TextHelpers, ValueAfterLabel)
{
    const QStringList name = {u("姓名")};
    // The first line holding any label wins, and the text after the label is the value. When
    // nothing follows the label, the whole next line is taken, and with no next line the result is
    // empty.
    EXPECT_EQ(valueAfterLabel({u("姓名"), u("张三")}, name, 80), u("张三"));
    EXPECT_EQ(valueAfterLabel({u("电话 123"), u("姓名")}, name, 80), u(""));
    // Colons are removed anywhere in the value, not only at its ends.
    EXPECT_EQ(valueAfterLabel({u("地址:北京:海淀：区")}, {u("地址")}, 80), u("北京海淀区"));
    // Line order beats label order.
    EXPECT_EQ(valueAfterLabel({u("卖方 甲公司"), u("销售方 乙公司")}, {u("销售方"), u("卖方")}, 80), u("甲公司"));
    // Only the first occurrence of the label counts.
    EXPECT_EQ(valueAfterLabel({u("名称 A 名称 B")}, {u("名称")}, 80), u("A 名称 B"));
    EXPECT_EQ(valueAfterLabel({u("x"), u("y")}, name, 80), u(""));
    // The next line is taken whole, labels included.
    EXPECT_EQ(valueAfterLabel({u("住所"), u("地址 北京")}, {u("住所")}, 80), u("地址 北京"));

    const QString hundred(100, QLatin1Char('v'));
    // A value of 100 characters is cut to the cap of 80.
    EXPECT_EQ(valueAfterLabel({u("备注 ") + hundred}, {u("备注")}, 80), QString(80, QLatin1Char('v')));
    // Units 80 and 81 form an emoji's surrogate pair, so the cut drops the whole pair and leaves
    // 79.
    EXPECT_EQ(valueAfterLabel({u("备注 ") + QString(79, QLatin1Char('v')) + u("😀")}, {u("备注")}, 80),
              QString(79, QLatin1Char('v')));
}

TEST(TextHelpers, LuhnValid)
{
    // Only plain digits count: blanks, dashes and an empty string fail, and 11 digits fail even
    // with a correct check digit while the same number padded to 12 passes.
    const struct {
        const char *digits;
        bool valid;
    } cases[] = {
        {"4111111111111111", true},
        {"4111111111111112", false},
        {"4111111111111121", false},
        {"6225880123456783", true},
        {"79927398713", false},  // right check digit, but only 11 digits
        {"079927398713", true},
        {"000000000000", true},
        {"4111 1111 1111 1111", false},
        {"4111-1111-1111-1111", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(luhnValid(u(c.digits)), c.valid) << c.digits;
}

TEST(TextHelpers, FindBankName)
{
    // A recognised bank name is returned in the form written in the text, long or short; text with
    // no known bank gives an empty string.
    const Case cases[] = {
        {"中国建设银行 储蓄卡", "中国建设银行"}, {"建设银行", "建设银行"}, {"中国工商银行", "中国工商银行"},
        {"邮政储蓄银行 绿卡", "邮政储蓄银行"},   {"渤海银行", "渤海银行"}, {"花旗", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(findBankName(u(c.input)), u(c.expected)) << c.input;
}
