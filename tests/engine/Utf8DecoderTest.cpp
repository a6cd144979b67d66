/*
 * Tests the UTF-8 decoder. decodeUtf8 reads one character at a position, moves the position past
 * the bytes it took, and handles damaged input in one of two modes. utf8CharsBefore counts the
 * bytes that start a character before an offset. decodeAll calls the decoder repeatedly to the end
 * of a string, and each case checks both modes and the count.
 */
#include "engine/Utf8Decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u32string decodeAll(const std::string &text, Utf8Damage damage)
{
    std::u32string out;
    // The loop ends only because each call moves pos forward; a call that left pos in place would
    // loop forever.
    for (std::size_t pos = 0; pos < text.size();)
        out += decodeUtf8(text, pos, damage);
    return out;
}

// In gathered mode a lead byte keeps its low bits and takes the low six bits of the bytes after
// it, whatever they are. For example, \xE6 a \x89 gives 0x6000 + 0x840 + 0x9 = U+6849, and
// \xE4\xB8 cut short gives 0x4 << 6 | 0x38 = U+138.
struct Case {
    const char *bytes;
    std::u32string ownByte;       // each damaged byte a character of its own
    std::u32string gatheredBits;  // a lead gathers what follows it
    std::size_t characters;       // bytes that start a character
};

TEST(Utf8Decoder, WellFormedDamagedAndOverlongSequences)
{
    const Case cases[] = {
        {"", U"", U"", 0},
        {"a", U"a", U"a", 1},
        {"\xC3\xA9", U"\u00E9", U"\u00E9", 1},  // é
        {"\xE6\xB1\x89"
         "a",
         U"\u6C49a", U"\u6C49a", 2},                            // 汉a
        {"\xF0\x9F\x98\x80", U"\U0001F600", U"\U0001F600", 1},  // four bytes
        {"\x80", U"\x80", U"\x80", 0},                          // stray continuation byte
        {"a\x80\x80", U"a\x80\x80", U"a\x80\x80", 1},
        {"\xFF", U"\xFF", U"\xFF", 1},  // a byte that cannot lead
        {"\xF8\x80", U"\xF8\x80", U"\xF8\x80", 1},
        {"\xE4\xB8", U"\xE4\xB8", U"\x138", 1},  // cut short by the text's end
        {"ab\xC3", U"ab\xC3", U"ab\x03", 3},
        {"\xC3"
         "A",
         U"\xC3"
         "A",
         U"\xC1", 2},  // cut short by a byte that leads
        {"\xE6"
         "a\x89",
         U"\xE6"
         "a\x89",
         U"\x6849", 2},
        {"\xC0\xAF", U"/", U"/", 1},  // overlong forms read as their bits
        {"\xE0\x80\x80", std::u32string(1, 0), std::u32string(1, 0), 1},
        {"\xED\xA0\x80", U"\xD800", U"\xD800", 1},  // a surrogate's code
    };
    for (const Case &c : cases) {
        // The text is built from a C string, so no case can hold a zero byte.
        const std::string text(c.bytes);
        EXPECT_EQ(decodeAll(text, Utf8Damage::OwnByte), c.ownByte) << "own bytes of '" << text << "'";
        EXPECT_EQ(decodeAll(text, Utf8Damage::GatheredBits), c.gatheredBits) << "gathered bits of '" << text << "'";
        EXPECT_EQ(utf8CharsBefore(text, text.size()), c.characters) << "characters of '" << text << "'";
    }
}

TEST(Utf8Decoder, PositionMovesPastTheBytesTaken)
{
    struct Step {
        const char *bytes;
        Utf8Damage damage;
        std::size_t after;
    };
    // A lead cut short takes only itself in own-byte mode (position 1), but takes the byte after
    // it in gathered mode (position 3). A stray continuation byte is always taken alone.
    const Step steps[] = {
        {"\xE6\xB1\x89"
         "a",
         Utf8Damage::OwnByte, 3},
        {"\xE6\xB1"
         "a",
         Utf8Damage::OwnByte, 1},
        {"\xE6\xB1"
         "a",
         Utf8Damage::GatheredBits, 3},
        {"\xE6\xB1", Utf8Damage::GatheredBits, 2},
        {"\x80"
         "a",
         Utf8Damage::GatheredBits, 1},
    };
    for (const Step &s : steps) {
        const std::string text(s.bytes);
        std::size_t pos = 0;
        decodeUtf8(text, pos, s.damage);
        EXPECT_EQ(pos, s.after) << "'" << text << "'";
    }
}

TEST(Utf8Decoder, CharactersBeforeAByteOffset)
{
    const std::string text("a\xE6\xB1\x89"
                           "b\x80");
    // Offsets 7 and 8 lie past the six bytes of text and still give 3. The stray continuation byte
    // at index 5 adds nothing to the count.
    const std::size_t before[] = {0, 1, 2, 2, 2, 3, 3, 3, 3};
    for (std::size_t end = 0; end < sizeof before / sizeof before[0]; ++end)
        EXPECT_EQ(utf8CharsBefore(text, end), before[end]) << "before byte " << end;
}

}  // namespace
