// Look-alike letters and digits under each caller's policy: a line as the recogniser read it,
// with what the model gave the other readings, and the window's repair of digits in any text.
#include "engine/Lookalikes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the model gave one reading of the character at a position.
struct Hint {
    size_t at;
    char32_t reading;
    float chance;
};

struct Case {
    const char *name;
    std::u32string in;
    std::u32string out;
    std::vector<Hint> hints;  // none: the model's chances are not known
};

std::vector<LookalikeChances> chancesOf(const Case &c)
{
    if (c.hints.empty())
        return {};
    std::vector<LookalikeChances> chances(c.in.size());
    for (const Hint &h : c.hints)
        for (size_t i = 0; i < kLookalikes.size(); ++i)
            if (kLookalikes[i] == h.reading)
                chances[h.at].chance[i] = h.chance;
    return chances;
}

std::string utf8(const std::u32string &text)
{
    std::string out;
    for (char32_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

TEST(Lookalikes, RecognisedLineInventsNothing)
{
    const Case cases[] = {
        // Mixed-case words and formulas keep their small l; capitals around an l make it I.
        {"formulas as read", U"HCl KCl NaCl MgCl2 AlN", U"HCl KCl NaCl MgCl2 AlN", {}},
        {"mixed-case names", U"GitHub macOS PhD lsblk", U"GitHub macOS PhD lsblk", {}},
        {"an l among capitals", U"the BlOS, ASCll and GUl", U"the BIOS, ASCII and GUI", {}},
        {"a formula's l the model read as I", U"NaCI MgCI2", U"NaCl MgCl2", {{3, 'l', 0.42f}, {8, 'l', 0.08f}}},
        {"in capitals alone it needs more", U"HCI PCI", U"HCl PCI", {{2, 'l', 0.3f}, {6, 'l', 0.08f}}},
        {"the l the model wrote stays", U"HCl", U"HCl", {{2, 'l', 0.52f}, {2, 'I', 0.48f}}},
        // A 0 between letters: the small o between small ones, unless the model saw a capital.
        {"a 0 between small letters", U"the p0rt", U"the port", {{5, 'o', 0.3f}, {5, 'O', 0.01f}}},
        {"a 0 the model saw as a capital", U"Hand0ver", U"HandOver", {{4, 'o', 0.023f}, {4, 'O', 0.026f}}},
        {"a 0 among capitals", U"BR0ADCAST", U"BROADCAST", {}},
        {"a 0 opening a word of small letters",
         U"0nly 0ccurs x0 s0",
         U"only occurs x0 s0",
         {{0, 'o', 0.3f}, {5, 'o', 0.25f}, {13, 'o', 0.01f}}},
        // A small letter of a capital's shape inside a word of capitals, as the model slips.
        {"small letters among capitals",
         U"NuLL $(HoME) IcONS uTF-8 NEwDB",
         U"NULL $(HOME) ICONS UTF-8 NEWDB",
         {{8, 'O', 0.2f}}},
        {"names that write them small",
         U"VoIP IoT DoS MSc GNu IDs MHz",
         U"VoIP IoT DoS MSc GNu IDs MHz",
         {{1, 'O', 0.01f}, {6, 'O', 0.02f}}},
        // Short numbers of a monospace line, where the model was in two minds.
        {"short numbers",
         U"exit l0, -l or ll",
         U"exit 10, -1 or 11",
         {{5, '1', 0.2f}, {10, '1', 0.3f}, {15, '1', 0.3f}, {16, '1', 0.25f}}},
        {"an option and a contraction",
         U"ls -l, we'll",
         U"ls -l, we'll",
         {{4, '1', 0.02f}, {10, '1', 0.3f}, {11, '1', 0.3f}}},
        {"numbers and hashes", U"in 2O24, 72d8oo0", U"in 2024, 72d8000", {}},
        // Names keep their letters.
        {"an address", U"john.doe@example.org", U"john.doe@example.org", {}},
        {"a word with a digit of its own", U"nvme0n1p2 load32", U"nvme0n1p2 load32", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::u32string text = c.in;
        settleLookalikes(text, LookalikePolicy::RecognisedLine, chancesOf(c));
        EXPECT_EQ(utf8(text), utf8(c.out));
    }
}

TEST(Lookalikes, DigitRepairTouchesNumbersOnly)
{
    const Case cases[] = {
        {"a date", U"2O23-O1-O5", U"2023-01-05", {}},
        {"a time with the full-width colon", U"1O\uFF1A3O", U"10\uFF1A30", {}},
        {"every confusable between digits", U"1O2o3I4l5L6Z7z8S9s0B1b2", U"10203141516272859508182", {}},
        {"a word joined to a year", U"Oslo-2O24", U"Oslo-2024", {}},
        {"words stay", U"Hello ABC-123 HCl p0rt", U"Hello ABC-123 HCl p0rt", {}},
        {"a plural and a unit", U"the 1990s, 10lb", U"the 1990s, 10lb", {}},
        {"too little to be a number", U"Page O1", U"Page O1", {}},
        {"no run across a line break", U"2O23\nOSLO", U"2023\nOSLO", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::u32string text = c.in;
        settleLookalikes(text, LookalikePolicy::DigitRepair);
        EXPECT_EQ(utf8(text), utf8(c.out));
    }
}
