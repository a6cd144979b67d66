/*
 * Chooses the separator for joining two recognised texts from the last code point of the first and
 * the first code point of the second. Both code points come from decodeUtf8 in its tolerant mode,
 * so broken bytes still give a number. The number is then tested against a CJK set, a switch of
 * ASCII punctuation and a table of further punctuation ranges.
 */
#include "layout/JoinRule.h"

#include "engine/Utf8Decoder.h"

#include <cstddef>

namespace {

// Recognised text is already UTF-8, and a damaged sequence still yields a usable value.
unsigned decodeAt(const std::string &text, std::size_t pos)
{
    return decodeUtf8(text, pos, Utf8Damage::GatheredBits);
}

bool inRange(unsigned c, unsigned lo, unsigned hi)
{
    return c >= lo && c <= hi;
}

bool inCjkJoinSet(unsigned c)
{
    return inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0x3040, 0x30FF) || inRange(c, 0x1100, 0x11FF) ||
           inRange(c, 0x3130, 0x318F) || inRange(c, 0xAC00, 0xD7AF) || inRange(c, 0x3000, 0x303F) ||
           inRange(c, 0xFE30, 0xFE4F) || inRange(c, 0xFF00, 0xFFEF);
}

// ASCII characters that attach to the text before them (closing and joining punctuation).
bool isAttachingAscii(unsigned c)
{
    switch (c) {
    case '!':
    case '"':
    case '#':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '_':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

struct CodeRange {
    unsigned lo;
    unsigned hi;
};

// Punctuation beyond ASCII that attaches to the text before it.
constexpr CodeRange kAttachingPunctuation[] = {
    {0x00A1, 0x00A1}, {0x00A7, 0x00A7}, {0x00AB, 0x00AB}, {0x00B6, 0x00B6}, {0x00B7, 0x00B7}, {0x00BB, 0x00BB},
    {0x00BF, 0x00BF}, {0x2010, 0x2027}, {0x2030, 0x205E}, {0x2080, 0x208E}, {0x2768, 0x2775}, {0x27C5, 0x27C6},
    {0x27E6, 0x27EF}, {0x2983, 0x2998}, {0x29D8, 0x29DB}, {0x29FC, 0x29FD}, {0x2CF9, 0x2CFC}, {0x2CFE, 0x2CFF},
    {0x2E00, 0x2E01}, {0x2E06, 0x2E08}, {0x2E0B, 0x2E0B}, {0x2E1C, 0x2E1D}, {0x2E20, 0x2E29}, {0x2E2E, 0x2E2E},
    {0x2E3A, 0x2E3B}, {0x2E9B, 0x2E9C}, {0xFE10, 0xFE19}, {0xFE41, 0xFE44}, {0xFE47, 0xFE48}, {0xFE56, 0xFE5A},
    {0xFE63, 0xFE63}, {0xFE68, 0xFE68}, {0xFE6A, 0xFE6B}, {0xFF61, 0xFF61},
};

bool isAttachingPunctuation(unsigned c)
{
    // A linear scan of the range table; the first range that holds c answers.
    for (const CodeRange &r : kAttachingPunctuation) {
        if (inRange(c, r.lo, r.hi))
            return true;
    }
    return false;
}

}  // namespace

unsigned utf8FirstCodepoint(const std::string &text)
{
    if (text.empty())
        return 0;
    return decodeAt(text, 0);
}

// Steps back over continuation bytes to the lead byte of the last character. Example: "aé" is 61
// C3 A9, so k moves from 3 to 2 and decoding starts at index 1. Stopping at k == 1 means a text of
// only continuation bytes decodes from its first byte.
unsigned utf8LastCodepoint(const std::string &text)
{
    if (text.empty())
        return 0;
    std::size_t k = text.size();
    while (k > 1 && isUtf8Continuation(static_cast<unsigned char>(text[k - 1])))
        --k;
    return decodeAt(text, k - 1);
}

// The tests run in order: both CJK, then a hyphen at the end of the first text, then a check on
// the second character only. Example: 'a' then ',' gives "", and 'a' then 'b' gives " ". An empty
// second text arrives as 0, which is not attaching, so it gets " ".
std::string joinSeparator(unsigned letter1, unsigned letter2)
{
    if (inCjkJoinSet(letter1) && inCjkJoinSet(letter2))
        return std::string();
    if (letter1 == '-')
        return std::string();
    if (letter2 < 0x80)
        return isAttachingAscii(letter2) ? std::string() : std::string(" ");
    return isAttachingPunctuation(letter2) ? std::string() : std::string(" ");
}
