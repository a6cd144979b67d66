#pragma once
#include <cstddef>
#include <string>

// The one reader of UTF-8 bytes as characters, for the engine, the layout and the automation.
// Header only: the layout links nothing of the engine.
//
// Recognised text is UTF-8 from the character list, but text also comes from arguments and
// requests, and no reader may fail on bytes that are not well-formed. Overlong forms are not
// refused: they decode to the value their bits spell.

// How a sequence that is not well-formed is read: a stray continuation byte, a lead byte of no
// sequence (0xF8 and above), a sequence whose continuation bytes stop early or that the text's
// end cuts short.
enum class Utf8Damage {
    // The first byte is a character of its own and the next one starts right after it, so a
    // stray byte comes out again unchanged.
    OwnByte,
    // A lead byte gathers the bits of as many following bytes as it announces, continuation
    // bytes or not, as far as the text goes; only a byte that cannot lead is its own character.
    GatheredBits,
};

// Whether byte continues a character rather than starting one.
inline bool isUtf8Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The character at pos (which must lie within text); pos moves past the bytes it took.
inline char32_t decodeUtf8(const std::string &text, std::size_t &pos, Utf8Damage damage = Utf8Damage::OwnByte)
{
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    const std::size_t following = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    if (following == 0 || (damage == Utf8Damage::OwnByte && pos + following >= text.size())) {
        ++pos;
        return lead;
    }
    char32_t value = lead & (0x3Fu >> following);
    std::size_t taken = 1;
    for (; taken <= following && pos + taken < text.size(); ++taken) {
        const unsigned char c = static_cast<unsigned char>(text[pos + taken]);
        if (damage == Utf8Damage::OwnByte && !isUtf8Continuation(c)) {
            ++pos;
            return lead;
        }
        value = (value << 6) | (c & 0x3Fu);
    }
    pos += taken;
    return value;
}

// The characters that start in text before the byte end: its bytes that are no continuation
// bytes, so that a stray continuation byte joins the character before it.
inline std::size_t utf8CharsBefore(const std::string &text, std::size_t end)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < end && i < text.size(); ++i)
        if (!isUtf8Continuation(static_cast<unsigned char>(text[i])))
            ++count;
    return count;
}
