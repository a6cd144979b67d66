// The automation command's argument reader, as a table of argument lists and what they mean.
#include "automation/TiptraceArgs.h"

#include <gtest/gtest.h>

namespace {

using A = TiptraceAction;
using E = TiptraceArgsError;

// One row of the table: an argument list and what parsing should leave in each field. A refused
// row still names the action and text read before the fault, so the parser keeps them when it
// reports an error.
struct Case {
    const char *label;
    std::vector<std::string> args;
    A action;
    std::string text;
    int occurrence;
    ClickLocation location;
    E error;
    // Defaults to false so most rows can leave it out; only the two rows that pass "-help" or
    // "-帮助" as an option set it.
    bool help = false;
};

// Rows show the parser's rules. The last action wins. The word after an action is always its text,
// even "-get". Without "-n", or when it is refused, occurrence stays 1. "2nd" reads as 2, and "0"
// is kept as 0. An unknown location word leaves Center.
const Case kCases[] = {
    {"plain get", {"-get"}, A::Get, "", 1, ClickLocation::Center, E::None},
    {"chinese alias", {"-单击", "确定"}, A::Click, "确定", 1, ClickLocation::Center, E::None},
    {"occurrence", {"-click", "save", "-n", "2"}, A::Click, "save", 2, ClickLocation::Center, E::None},
    {"occurrence alias, blanks and sign",
     {"-第几个", " +3", "-double", "x"},
     A::Double,
     "x",
     3,
     ClickLocation::Center,
     E::None},
    {"occurrence trailing junk ignored", {"-pos", "x", "-n", "2nd"}, A::Pos, "x", 2, ClickLocation::Center, E::None},
    {"occurrence 0 kept for the search to read as 1",
     {"-pos", "x", "-n", "0"},
     A::Pos,
     "x",
     0,
     ClickLocation::Center,
     E::None},
    {"occurrence not a number",
     {"-click", "x", "-n", "two"},
     A::Click,
     "x",
     1,
     ClickLocation::Center,
     E::BadOccurrence},
    {"occurrence missing", {"-click", "x", "-n"}, A::Click, "x", 1, ClickLocation::Center, E::BadOccurrence},
    {"occurrence overflow",
     {"-click", "x", "-n", "99999999999"},
     A::Click,
     "x",
     1,
     ClickLocation::Center,
     E::BadOccurrence},
    {"location", {"-pos", "x", "-loc", "右下"}, A::Pos, "x", 1, ClickLocation::BottomRight, E::None},
    {"location is case-sensitive",
     {"-pos", "x", "-位置", "BottomLeft"},
     A::Pos,
     "x",
     1,
     ClickLocation::Center,
     E::None},
    {"last action wins", {"-get", "-list"}, A::List, "", 1, ClickLocation::Center, E::None},
    {"list then click", {"-list", "-click", "确定"}, A::Click, "确定", 1, ClickLocation::Center, E::None},
    {"text taken whatever it looks like", {"-click", "-get"}, A::Click, "-get", 1, ClickLocation::Center, E::None},
    {"click without text", {"-click"}, A::Click, "", 1, ClickLocation::Center, E::EmptyText},
    {"check with empty text", {"-check", ""}, A::Check, "", 1, ClickLocation::Center, E::EmptyText},
    {"no action", {"-n", "2"}, A::None, "", 2, ClickLocation::Center, E::MissingAction},
    {"nothing at all", {}, A::None, "", 1, ClickLocation::Center, E::MissingAction},
    {"misspelt action", {"-clik", "Save"}, A::None, "", 1, ClickLocation::Center, E::UnknownArgument},
    {"unknown option after an action", {"-get", "-fast"}, A::Get, "", 1, ClickLocation::Center, E::UnknownArgument},
    {"--tt left over is skipped", {"--tt", "-get", "-tt"}, A::Get, "", 1, ClickLocation::Center, E::None},
    {"help with an action", {"-get", "-help"}, A::Get, "", 1, ClickLocation::Center, E::None, true},
    {"help alias without action", {"-帮助"}, A::None, "", 1, ClickLocation::Center, E::MissingAction, true},
    {"help word as a value is a value",
     {"-list", "-image", "-help"},
     A::List,
     "",
     1,
     ClickLocation::Center,
     E::None,
     false},
};

TEST(TiptraceArgs, Table)
{
    // Each row is parsed on its own and all six fields are checked. SCOPED_TRACE prints the row's
    // label, so a failure names its case.
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        const TiptraceArgs a = parseTiptraceArgs(c.args);
        EXPECT_EQ(a.action, c.action);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.occurrence, c.occurrence);
        EXPECT_EQ(a.location, c.location);
        EXPECT_EQ(a.error, c.error);
        EXPECT_EQ(a.help, c.help);
    }
}

// English and Chinese option names are mixed in one list to show that both spellings fill the same
// fields.
TEST(TiptraceArgs, RegionAndPaths)
{
    TiptraceArgs a = parseTiptraceArgs({"-check", "登录", "-r", "10,20,500,400", "-output", "o.png", "-图片", "i.png"});
    EXPECT_EQ(a.error, E::None);
    EXPECT_TRUE(a.hasRegion);
    EXPECT_EQ(a.regionX, 10);
    EXPECT_EQ(a.regionY, 20);
    EXPECT_EQ(a.regionW, 500);
    EXPECT_EQ(a.regionH, 400);
    EXPECT_EQ(a.output, "o.png");
    EXPECT_EQ(a.image, "i.png");

    // Each malformed region gives BadRegion and leaves hasRegion false. "0,0,500," is refused
    // here, yet "10,10,100,100," passes in the next test: a trailing comma is tolerated only after
    // four values.
    for (const char *bad : {"0,0,500", "a,0,500,500", "", "1,,2,3", "0,0,500,", "1,2,3,x"}) {
        SCOPED_TRACE(bad);
        a = parseTiptraceArgs({"-get", "-r", bad});
        EXPECT_EQ(a.error, E::BadRegion);
        EXPECT_FALSE(a.hasRegion);
    }
    // "-区域" at the end with no value also counts as a bad region, not as a missing option.
    a = parseTiptraceArgs({"-get", "-区域"});
    EXPECT_EQ(a.error, E::BadRegion);

    // Plain words that belong to no option are set aside, not taken as the text.
    a = parseTiptraceArgs({"-click", "Save", "as"});
    // The second plain word "as" goes to ignored, so a text with blanks must be passed as one
    // argument.
    EXPECT_EQ(a.text, "Save");
    ASSERT_EQ(a.ignored.size(), 1u);
    EXPECT_EQ(a.ignored[0], "as");
}

// The reason is compared as an exact string, so rewording a message in the region reader breaks
// this test.
TEST(TiptraceArgs, RegionIsReadAsTheScreenshotModeReadsIt)
{
    // One reader for every region: what the screenshot mode refuses, "-r" refuses too, with
    // its reason, instead of capturing the whole screen.
    struct R {
        const char *text;
        bool ok;
        int x, y, w, h;
        const char *reason;
    } const rows[] = {
        {"0,0,500,500", true, 0, 0, 500, 500, ""},
        {"0,0,500,500px", true, 0, 0, 500, 500, ""},
        {"10,10,100,100,", true, 10, 10, 100, 100, ""},
        {"1,2,3,4,5", false, 0, 0, 0, 0, "region needs 4 values (x,y,w,h)"},
        {" -5, 6,7,8", false, 0, 0, 0, 0, "invalid region values"},
        {"10,10,-5,-5", false, 0, 0, 0, 0, "invalid region values"},
        {"0,0,500", false, 0, 0, 0, 0, "region needs 4 values (x,y,w,h)"},
        {"a,b,c,d", false, 0, 0, 0, 0, "invalid region format, expected x,y,w,h"},
        {"", false, 0, 0, 0, 0, "region needs 4 values (x,y,w,h)"},
    };
    for (const R &r : rows) {
        SCOPED_TRACE(r.text);
        const TiptraceArgs a = parseTiptraceArgs({"-get", "-r", r.text});
        // Success and hasRegion must agree. No region is recorded on error, and none is missing on
        // success.
        EXPECT_EQ(a.error == TiptraceArgsError::None, r.ok);
        EXPECT_EQ(a.hasRegion, r.ok);
        if (r.ok) {
            EXPECT_EQ(a.regionX, r.x);
            EXPECT_EQ(a.regionY, r.y);
            EXPECT_EQ(a.regionW, r.w);
            EXPECT_EQ(a.regionH, r.h);
        } else {
            EXPECT_EQ(a.error, TiptraceArgsError::BadRegion);
            EXPECT_EQ(a.reason, r.reason);
        }
    }
}

TEST(TiptraceArgs, ActionNames)
{
    // Each action except None must survive a round trip from name to action.
    for (A action : {A::Get, A::Click, A::Double, A::Right, A::Move, A::Check, A::Pos, A::PosAll, A::List})
        EXPECT_EQ(tiptraceActionFromName(tiptraceActionName(action)), action);
    // Lookup is case-sensitive, and an unknown or empty name gives None rather than an error.
    EXPECT_EQ(tiptraceActionFromName("Click"), A::None);
    EXPECT_EQ(tiptraceActionFromName(""), A::None);
}

}  // namespace
