/*
 * Checks two text-cleanup functions against tables of inputs and exact expected outputs, each case
 * named so a failure says which one broke. fixDigitConfusions is expected to turn letters that
 * look like digits into digits inside numeric runs, while words, line breaks, blanks and runs too
 * short or too full of other letters come back unchanged. cleanTableText is expected to strip pipe
 * ruling from text ruled line after line and keep a real Markdown table. In pipe-heavy text it
 * turns CR and CRLF into LF and collapses blank lines and spaces; text without pipes comes back
 * untouched, CRLF and blank runs included.
 */
#include <gtest/gtest.h>

#include <QString>

#include "layout/TextCleanup.h"
#include "tests/tabletext/BlockFixtures.h"

namespace {

// One row of a case table: name is streamed after a failed expectation to identify the row, in
// goes to the function under test, and out must match the result exactly as a QString.
struct TextCase {
    const char *name;
    QString in;
    QString out;
};

}  // namespace

// A run is bounded by a line break: in "2O23\nOSLO" only the first line becomes "2023", and its
// digits do not make OSLO on the next line a number.
TEST(FixDigitConfusions, Cases)
{
    // "1O：OO" becomes "10：00": a part made only of O's still counts once it sits after digits and
    // a full-width colon, while "O1" and "Page O1" stay, having too few digit-like characters.
    const TextCase cases[] = {
        // Numbers with letters misread among their digits.
        {"date", QStringLiteral("2O23-O1-O5"), QStringLiteral("2023-01-05")},
        {"date inside a sentence", QStringLiteral("日期：2O23-O1-O5。"), QStringLiteral("日期：2023-01-05。")},
        {"full-width colon in a time", QStringLiteral("1O：3O"), QStringLiteral("10：30")},
        {"a part of zeros only", QStringLiteral("1O：OO"), QStringLiteral("10：00")},
        {"amount", QStringLiteral("12O.5O"), QStringLiteral("120.50")},
        // The engine reads only o, O, l and I as digits: an S stays for the window to mend.
        {"amount with an S", QStringLiteral("1S0.50"), QStringLiteral("150.50")},
        {"every confusable letter between digits", QStringLiteral("1O2o3I4l5L6Z7z8S9s0B1b2"),
         QStringLiteral("10203141516272859508182")},
        {"date with blanks", QStringLiteral("2O23 O1 O5"), QStringLiteral("2023 01 05")},
        {"trailing zeros", QStringLiteral("1OOO\r\nSOLD"), QStringLiteral("1000\r\nSOLD")},
        {"nothing trimmed", QStringLiteral("  2O2O  \n"), QStringLiteral("  2020  \n")},
        {"the number beside a label", QStringLiteral("Invoice No. 2O19OO1"), QStringLiteral("Invoice No. 2019001")},
        {"the number after a word and a mark", QStringLiteral("No.2O19OO1 ISO-9OO1"),
         QStringLiteral("No.2019001 ISO-9001")},
        // Words stay words, whatever their letters and digits.
        {"word with digits", QStringLiteral("AlphaBravo2041"), QStringLiteral("AlphaBravo2041")},
        {"word with digits after a word", QStringLiteral("Invoice line888"), QStringLiteral("Invoice line888")},
        {"word with digits read as a box of its own", QStringLiteral("line888"), QStringLiteral("line888")},
        {"word of look-alike letters", QStringLiteral("Hello"), QStringLiteral("Hello")},
        {"words without a digit", QStringLiteral("I also said"), QStringLiteral("I also said")},
        {"a word beside a number", QStringLiteral("Hello 2024"), QStringLiteral("Hello 2024")},
        {"code with letters", QStringLiteral("ABC-123"), QStringLiteral("ABC-123")},
        {"a word of look-alikes joined to a year", QStringLiteral("Oslo-2O24 SOLO2O24"),
         QStringLiteral("Oslo-2024 SOLO2024")},
        {"plural and unit after the digits", QStringLiteral("the 1990s, 10lb"), QStringLiteral("the 1990s, 10lb")},
        {"plate prefix", QStringLiteral("粤B12345"), QStringLiteral("粤B12345")},
        {"lower-case i is no digit", QStringLiteral("1i2i3"), QStringLiteral("1i2i3")},
        // Runs that say too little.
        {"a run does not cross a line break", QStringLiteral("Boss\nBill"), QStringLiteral("Boss\nBill")},
        {"digits on one line do not reach the next", QStringLiteral("2O23\nOSLO"), QStringLiteral("2023\nOSLO")},
        {"mostly other letters", QStringLiteral("Total sum 1"), QStringLiteral("Total sum 1")},
        {"shorter than four", QStringLiteral("O1"), QStringLiteral("O1")},
        {"two digit-like characters in a run", QStringLiteral("Page O1"), QStringLiteral("Page O1")},
        {"fewer than three digit-like", QStringLiteral("1-Ax"), QStringLiteral("1-Ax")},
        {"Chinese only", QStringLiteral("你好，世界"), QStringLiteral("你好，世界")},
        {"empty", QString(), QString()},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so a failing case does not stop the loop and every broken
    // case is reported.
    for (const TextCase &c : cases)
        EXPECT_EQ(fixDigitConfusions(c.in), c.out) << c.name;
}

// A separator row counts as Markdown only as "| --- |" with blanks: "|---|---|---|" is kept as it
// stands while the rows around it lose their pipes.
TEST(CleanTableText, Cases)
{
    // Worked case: in "|| 1 || 2 ||\n\n\n\n| 3 | 4 |||\n|\nsum  5" the pipe runs go, the three
    // blank lines shrink to one, the lone "|" line becomes empty, and "sum  5" loses its double
    // blank, giving "1 2\n\n3 4\n\nsum 5".
    const TextCase cases[] = {
        {"no pipes", QStringLiteral("plain  text\r\n\r\n\r\nmore"), QStringLiteral("plain  text\r\n\r\n\r\nmore")},
        {"blank", QStringLiteral(" \n "), QStringLiteral(" \n ")},
        {"real Markdown table", QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| d | e | f |\n| g | h | i |"),
         QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| d | e | f |\n| g | h | i |")},
        {"ruled text", QStringLiteral("| a | b | c |\n| a | b | c |\n| a | b | c |"),
         QStringLiteral("a b c\na b c\na b c")},
        {"full-width ruling", QStringLiteral("｜ 甲 ｜ 乙 ｜ 丙 ｜\n｜ 丁 ｜ 戊 ｜ 己 ｜\n｜ 庚 ｜ 辛 ｜ 壬 ｜"),
         QStringLiteral("甲 乙 丙\n丁 戊 己\n庚 辛 壬")},
        {"separator without a blank before its last pipe is not Markdown",
         QStringLiteral("| a | b | c |\n|---|---|---|\n| d | e | f |"), QStringLiteral("a b c\n|---|---|---|\nd e f")},
        {"pipes between letters stay, line breaks become LF", QStringLiteral("|a|b|c|d|\r\n|e|f|g|h|\r|i|j|k|l|"),
         QStringLiteral("|a|b|c|d|\n|e|f|g|h|\n|i|j|k|l|")},
        {"too few pipes overall", QStringLiteral("|a|b|c|d|\n|e|f|g|h|"), QStringLiteral("|a|b|c|d|\n|e|f|g|h|")},
        {"runs of pipes and blank lines", QStringLiteral("|| 1 || 2 ||\n\n\n\n| 3 | 4 |||\n|\nsum  5"),
         QStringLiteral("1 2\n\n3 4\n\nsum 5")},
        {"pipe-heavy in total but one heavy line", QStringLiteral("| a | b | c |\nx | y | z | w | v | u | t | s | r"),
         QStringLiteral("| a | b | c |\nx | y | z | w | v | u | t | s | r")},
    };
    // Pipes concentrated on one line of enough pipes overall, as in the last case, leave the text
    // unchanged, so ruling must appear line after line.
    for (const TextCase &c : cases)
        EXPECT_EQ(cleanTableText(c.in), c.out) << c.name;
}
