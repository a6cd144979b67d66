#pragma once

// The ASCII letters and digits among the code points of read text: the look-alike rules and
// the line's context judge Latin words by these alone, never by a locale.
inline bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}
inline bool isLower(char32_t c)
{
    return c >= 'a' && c <= 'z';
}
inline bool isUpper(char32_t c)
{
    return c >= 'A' && c <= 'Z';
}
inline bool isLetter(char32_t c)
{
    return isLower(c) || isUpper(c);
}
inline bool isAlnum(char32_t c)
{
    return isDigit(c) || isLetter(c);
}
