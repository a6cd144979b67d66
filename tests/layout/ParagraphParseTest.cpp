/*
 * Tests the paragraph parser through its two callbacks. The parser gets opaque handles, asks the
 * first callback for each unit's box and its first and last code points, and hands each unit's end
 * string to the second callback. Behind each handle sits a local Line, which records the end it
 * was given and how many times, so every test also checks that each unit got exactly one end.
 * Cases cover spacing, indentation, a short line between two paragraphs, the joining separator,
 * tied tops and exceptions thrown from either callback.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "layout/ParagraphParse.h"

namespace {

// The record each void* handle points to; end starts as "<unset>" so a unit the parser never
// reports on shows up in the compared ends.
struct Line {
    Nbbox box;
    std::string text;
    std::string end = "<unset>";
    int setCount = 0;
};

// Arguments run left, top, right, bottom, the same order as the Nbbox fields x0, y0, x1, y1.
Line line(const std::string &text, double l, double top, double r, double bottom)
{
    Line ln;
    ln.box = Nbbox{l, top, r, bottom};
    ln.text = text;
    return ln;
}

// Runs the parser over the lines (handles in the given order) and returns their ends.
std::vector<std::string> parseEnds(std::vector<Line> &lines)
{
    ParagraphParse parser(
        [](void *h) {
            const Line *ln = static_cast<Line *>(h);
            // Tests use one-character-class texts: first and last letters are ASCII or one Han.
            const unsigned first = static_cast<unsigned char>(ln->text.front());
            const unsigned last = static_cast<unsigned char>(ln->text.back());
            // Any byte at or above 0x80 counts as Han, and both ends then report 0x6C49; otherwise
            // "com-" reports 'c' and '-', and "puter" reports 'p' and 'r'.
            const bool han = first >= 0x80;
            return std::make_tuple(ln->box, han ? 0x6C49u : first, han ? 0x6C49u : last);
        },
        [](void *h, const std::string &s) {
            Line *ln = static_cast<Line *>(h);
            ln->end = s;
            ++ln->setCount;
        });
    // The handles are addresses of elements of lines, so lines must not be resized while the
    // parser runs.
    std::vector<void *> handles;
    for (Line &ln : lines)
        handles.push_back(&ln);
    parser.run(handles);
    std::vector<std::string> ends;
    for (const Line &ln : lines) {
        // A unit whose end was set twice, or never, fails here even if its final end happens to
        // match.
        EXPECT_EQ(ln.setCount, 1) << ln.text;
        ends.push_back(ln.end);
    }
    return ends;
}

using Ends = std::vector<std::string>;

TEST(ParagraphParse, OneUnitEndsTheParagraph)
{
    std::vector<Line> lines = {line("alone", 0, 0, 100, 10)};
    EXPECT_EQ(parseEnds(lines), Ends{"\n"});
}

TEST(ParagraphParse, AlignedLinesJoinWhateverTheGap)
{
    std::vector<Line> lines = {line("first", 0, 0, 100, 10), line("second", 0, 500, 100, 510)};
    // The lines are 490 units apart, yet identical left and right edges still join them with a
    // space.
    EXPECT_EQ(parseEnds(lines), (Ends{" ", "\n"}));
}

TEST(ParagraphParse, SpacingDecidesTheThirdLine)
{
    std::vector<Line> even = {line("a", 0, 0, 100, 10), line("b", 0, 15, 100, 25), line("c", 0, 30, 100, 40)};
    EXPECT_EQ(parseEnds(even), (Ends{" ", " ", "\n"}));

    // The gaps are 5 then 20 instead of 5 and 5, so the wider gap closes the paragraph before "c".
    std::vector<Line> wide = {line("a", 0, 0, 100, 10), line("b", 0, 15, 100, 25), line("c", 0, 45, 100, 55)};
    EXPECT_EQ(parseEnds(wide), (Ends{" ", "\n", "\n"}));
}

TEST(ParagraphParse, IndentedFirstLineJoinsTheParagraphBelow)
{
    // S starts 40 further right and ends 10 short, as an indented first line would.
    std::vector<Line> lines = {line("S", 40, 0, 200, 20), line("D", 0, 25, 210, 45), line("E", 0, 50, 210, 70)};
    EXPECT_EQ(parseEnds(lines), (Ends{" ", " ", "\n"}));
}

TEST(ParagraphParse, ShortLineGoesToTheNearerParagraph)
{
    // S fits under the paragraph above (it ends short) and as the indented first line of the
    // paragraph below; with equal gaps it goes down.
    std::vector<Line> equal = {line("a1", 20, 0, 200, 10), line("a2", 20, 15, 200, 25), line("S", 20, 30, 100, 40),
                               line("d1", 0, 45, 100, 55), line("d2", 0, 60, 100, 70)};
    // Both gaps are 5: a2 bottom 25 to S top 30, and S bottom 40 to d1 top 45.
    EXPECT_EQ(parseEnds(equal), (Ends{" ", "\n", " ", " ", "\n"}));

    // One unit further from the paragraph below: it goes up.
    std::vector<Line> nearer = {line("a1", 20, 0, 200, 10), line("a2", 20, 15, 200, 25), line("S", 20, 30, 100, 40),
                                line("d1", 0, 46, 100, 56), line("d2", 0, 61, 100, 71)};
    // Here S to d1 is 46 - 40 = 6 against 5 above, so S closes the upper paragraph.
    EXPECT_EQ(parseEnds(nearer), (Ends{" ", " ", "\n", " ", "\n"}));
}

TEST(ParagraphParse, SeparatorFollowsTheJoiningRule)
{
    std::vector<Line> han = {line("\xE6\xB1\x89", 0, 0, 100, 10), line("\xE6\xB1\x89", 0, 12, 100, 22)};
    // Two Han lines join with no separator; "com-" over "puter" also drops the space across the
    // hyphen break.
    EXPECT_EQ(parseEnds(han), (Ends{"", "\n"}));
    std::vector<Line> hyphen = {line("com-", 0, 0, 100, 10), line("puter", 0, 12, 100, 22)};
    EXPECT_EQ(parseEnds(hyphen), (Ends{"", "\n"}));
}

TEST(ParagraphParse, EqualTopsKeepHandleOrder)
{
    // Both units sit at the same top: the first handle stays first in the paragraph.
    std::vector<Line> lines = {line("x", 0, 0, 100, 10), line("y", 0, 0, 100, 10)};
    EXPECT_EQ(parseEnds(lines), (Ends{" ", "\n"}));
}

TEST(ParagraphParse, CallbackExceptionsArePassedOn)
{
    std::vector<Line> lines = {line("a", 0, 0, 100, 10), line("b", 0, 12, 100, 22)};
    std::vector<void *> handles = {&lines[0], &lines[1]};
    ParagraphParse badInfo([](void *) -> std::tuple<Nbbox, unsigned, unsigned> { throw std::runtime_error("no box"); },
                           [](void *, const std::string &) {});
    // An exception from the info callback leaves run instead of being swallowed.
    EXPECT_THROW(badInfo.run(handles), std::runtime_error);

    int calls = 0;
    ParagraphParse badEnd([](void *h) { return std::make_tuple(static_cast<Line *>(h)->box, 97u, 97u); },
                          [&calls](void *, const std::string &) {
                              ++calls;
                              throw std::runtime_error("read only");
                          });
    EXPECT_THROW(badEnd.run(handles), std::runtime_error);
    // Run stops at the first throwing end callback, so it is called only once.
    EXPECT_EQ(calls, 1);

    ParagraphParse quiet([](void *) -> std::tuple<Nbbox, unsigned, unsigned> { throw std::runtime_error("unused"); },
                         [](void *, const std::string &) { throw std::runtime_error("unused"); });
    // With no handles, neither callback runs, which both throwing callbacks prove.
    EXPECT_NO_THROW(quiet.run({}));  // no units, no callback
}

}  // namespace
