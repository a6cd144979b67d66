// The clean-ups of the result editor's "排版" menu, over plain text.
#include "features/TextTidy.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs an input with the exact text expected back.
struct Case {
    const char *input;
    const char *expected;
};

// The source literals are UTF-8, so they are decoded as UTF-8 to keep the Chinese characters
// intact.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

}  // namespace

TEST(TextTidy, CleanUps)
{
    // Spaces and tabs are trimmed from both ends of each line, while the empty line between them
    // stays.
    EXPECT_EQ(trimLines(QStringLiteral("  a \n\n\tb\t")), QStringLiteral("a\n\nb"));
    // Runs of blank lines shrink to a single empty line, and the trailing line break is dropped.
    EXPECT_EQ(removeExtraBlankLines(QStringLiteral("a\n\n\n\nb\n\nc\n")), QStringLiteral("a\n\nb\n\nc"));
    // The lines of a paragraph join with one space and inner runs of spaces collapse. A line
    // holding only whitespace counts as a paragraph break, and trailing breaks go.
    EXPECT_EQ(mergeIntoParagraphs(QStringLiteral("one\ntwo  three\n   \nfour\nfive\n\n\n")),
              QStringLiteral("one two three\n\nfour five"));
    // A line break follows each sentence mark, including ';', and replaces the blank after it.
    EXPECT_EQ(breakAtPunctuation(QStringLiteral("你好。 再见！ ok? yes;no")),
              QStringLiteral("你好。\n再见！\nok?\nyes;\nno"));
    // Runs of spaces or tabs, the ASCII bar and the full-width bar all become single tabs, and the
    // outer blanks are trimmed.
    EXPECT_EQ(tidyTableGaps(QStringLiteral(" a   b | c ｜d\ne\t\tf ")), QStringLiteral("a\tb\tc\td\ne\tf"));
    // The thousands comma and decimal point inside the number stay. Marks after Chinese text turn
    // full-width and lose the blank before them, while the blank after them, including the
    // trailing one, stays.
    EXPECT_EQ(fixChinesePunctuation(QStringLiteral("1,000.5 元 , 好 : 吗 ? 是 ! 对; ")),
              QStringLiteral("1,000.5 元， 好： 吗？ 是！ 对； "));
    // Spaces and tabs are removed, but line breaks are kept.
    EXPECT_EQ(removeSpaces(QStringLiteral("a b\t c\n d")), QStringLiteral("abc\nd"));
}

TEST(TextTidy, ChinesePunctuationKeepsNumbersLatinTextAndLines)
{
    const Case cases[] = {
        // Between digits: decimal points, thousands separators, times.
        {"价格389.50元", "价格389.50元"},
        {"共1,234.5元,时间10:30", "共1,234.5元，时间10:30"},
        // Marks of Latin text.
        {"No.", "No."},
        {"发票No.12345", "发票No.12345"},
        {"www.example.com", "www.example.com"},
        {"Hello, world!", "Hello, world!"},
        {"等等...", "等等..."},
        // Marks of Chinese text, blanks before them dropped, also after a number.
        {"你好 ,世界 . 再见", "你好，世界。再见"},
        {"注意:请勿吸烟!", "注意：请勿吸烟！"},
        {"合计100.", "合计100。"},
        {"是吗 ?", "是吗？"},
        {"他说:“好.”", "他说：“好。”"},
        // Lines stay lines.
        {"第一行.\n第二行.", "第一行。\n第二行。"},
        {"第一行\n,第二行", "第一行\n，第二行"},
        {"甲.\n\n乙 .\n丙", "甲。\n\n乙。\n丙"},
    };
    // Each failure message names the input of its case.
    for (const Case &c : cases)
        EXPECT_EQ(fixChinesePunctuation(u(c.input)), u(c.expected)) << c.input;
}

TEST(TextTidy, ChinesePunctuationLeavesAddressesPathsAndFileNamesAlone)
{
    const Case cases[] = {
        // Web addresses, Chinese in them included.
        {"https://example.org/wiki/中文.html", "https://example.org/wiki/中文.html"},
        {"见https://example.org/wiki/中文.html,请查看.", "见https://example.org/wiki/中文.html，请查看。"},
        {"访问 www.例子.com/帮助.html 即可.", "访问 www.例子.com/帮助.html 即可。"},
        {"访问https://a.org/s?q=中文&x=1.", "访问https://a.org/s?q=中文&x=1。"},
        // File names.
        {"报告.docx", "报告.docx"},
        {"请查看报告.docx.", "请查看报告.docx。"},
        {"附件:报告.v2.xlsx,数据.csv", "附件：报告.v2.xlsx，数据.csv"},
        // Paths.
        {"路径:D:\\资料\\报告_终稿.docx", "路径：D:\\资料\\报告_终稿.docx"},
        {"文件在 /home/用户/文档/a,b.txt 中", "文件在 /home/用户/文档/a,b.txt 中"},
        {"~/下载/说明.md", "~/下载/说明.md"},
        // A slash between words is no path.
        {"和/或,以及", "和/或，以及"},
        // Indents and the final line break stay.
        {"  第一行.\n    第二行.\n", "  第一行。\n    第二行。\n"},
        {"\t甲,乙\n\n", "\t甲，乙\n\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fixChinesePunctuation(u(c.input)), u(c.expected)) << c.input;
}

// A break comes after a whole run of marks, including a closing quote, and never doubles an
// existing line break.
TEST(TextTidy, BreakingAtPunctuationKeepsParagraphsAndRunsOfMarks)
{
    const Case cases[] = {
        {"第一段。\n\n第二段！", "第一段。\n\n第二段！"},
        {"真的吗？！好的", "真的吗？！\n好的"},
        {"Really?! Yes", "Really?!\nYes"},
        {"他说：“好。”然后走了", "他说：“好。”\n然后走了"},
        {"一。二。\n三", "一。\n二。\n三"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(breakAtPunctuation(u(c.input)), u(c.expected)) << c.input;
}

TEST(TextTidy, OuterLineBreaksOfASelectionComeBack)
{
    // The tidied selection lost its trailing line break, and it is put back.
    EXPECT_EQ(keepOuterLineBreaks(u("甲.\n"), u("甲。")), u("甲。\n"));
    // Breaks on both sides come back around the tidied text.
    EXPECT_EQ(keepOuterLineBreaks(u("\n甲\n"), u("甲")), u("\n甲\n"));
    // A result that already ends with a break gets none added: three breaks go in, one comes out.
    EXPECT_EQ(keepOuterLineBreaks(u("a\n\n\n"), u("a\n")), u("a\n"));
    EXPECT_EQ(keepOuterLineBreaks(u("a"), u("a")), u("a"));
}
