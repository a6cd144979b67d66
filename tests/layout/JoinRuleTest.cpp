#include <gtest/gtest.h>

#include "layout/JoinRule.h"

namespace {

struct JoinCase {
    unsigned letter1;
    unsigned letter2;
    const char *separator;
};

TEST(JoinSeparator, FollowsTheJoiningRule)
{
    const JoinCase cases[] = {
        {0x6C49, 0x5B57, ""},                   // two Han characters
        {'a', 'b', " "},      {'-', 'b', ""},   // hyphenated word broken over lines
        {'a', ',', ""},       {'a', '$', " "},  // dollar sign is not attaching punctuation
        {'a', '~', " "},      {'a', '_', ""},       {'a', '}', ""},    {0x6C49, 'a', " "},
        {'a', 0x3002, " "},                          // ideographic full stop only counts within the CJK set
        {0x6C49, 0x3002, ""}, {0xFF0C, 0x6C49, ""},  // full-width comma, Han
        {0xAC00, 0xAC01, ""},                        // Hangul syllables
        {0x3042, 0x30A2, ""},                        // Hiragana, Katakana
        {0, 'b', " "},                               // empty left text
        {'.', 'b', " "},                             // punctuation on the left does not attach the right text
        {'a', 0x2014, ""},                           // em dash
        {'a', 0x00AB, ""},    {'a', 0x00E9, " "},   {'a', 0x2E2E, ""}, {'a', 0x2E2F, " "},
        {'a', 0xFE63, ""},    {'a', 0xFE64, " "},   {'a', 0xFF61, ""}, {'a', 0x1F600, " "},
    };
    for (const JoinCase &c : cases)
        EXPECT_EQ(joinSeparator(c.letter1, c.letter2), c.separator) << std::hex << c.letter1 << " " << c.letter2;
}

struct Utf8Case {
    const char *bytes;
    unsigned first;
    unsigned last;
};

TEST(Utf8Readers, DecodeFirstAndLastCharacter)
{
    const Utf8Case cases[] = {
        {"", 0, 0},
        {"a", 'a', 'a'},
        {"\xC3\xA9", 0xE9, 0xE9},    // é
        {"\x80", 0x80, 0x80},        // lone continuation byte
        {"\xE4\xB8", 0x138, 0x138},  // three-byte sequence cut short
        {"a\x80\x80", 'a', 'a'},     // stray continuations step back to the lead
        {"\xE6\xB1\x89"
         "a",
         0x6C49, 'a'},  // 汉a
        {"a\xE6\xB1\x89", 'a', 0x6C49},
        {"\xF0\x9F\x98\x80", 0x1F600, 0x1F600},  // four-byte emoji
        {"\xFF", 0xFF, 0xFF},                    // invalid lead byte returned as is
        {"\xF8\x80", 0xF8, 0xF8},
        {"ab\xC3", 'a', 0x03},  // lead byte at the very end
        {"\xE3\x80\x82\xEF\xBC\x8C", 0x3002, 0xFF0C},
    };
    for (const Utf8Case &c : cases) {
        const std::string text(c.bytes);
        EXPECT_EQ(utf8FirstCodepoint(text), c.first) << "first of '" << text << "'";
        EXPECT_EQ(utf8LastCodepoint(text), c.last) << "last of '" << text << "'";
    }
}

TEST(Utf8Readers, HighBytesAreReadAsUnsigned)
{
    // A signed char reading would make 0xC3 negative and miss the two-byte lead.
    const std::string text("\xC3\xBF");
    EXPECT_EQ(utf8FirstCodepoint(text), 0xFFu);
    EXPECT_EQ(utf8LastCodepoint(std::string(1, '\xE9')), 0x09u);
}

}  // namespace
