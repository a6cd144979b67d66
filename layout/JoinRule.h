#pragma once
#include <string>

// First and last character of a UTF-8 text as a code point; 0 for an empty text.
// Malformed input never fails: a stray continuation or invalid lead byte is returned as
// its own value, and a sequence cut short yields the bits gathered so far.
unsigned utf8FirstCodepoint(const std::string &text);
unsigned utf8LastCodepoint(const std::string &text);

// The separator that goes between a text ending in letter1 and one starting with letter2:
// "" (run on directly, e.g. between CJK characters, after a hyphen, before punctuation)
// or " ".
std::string joinSeparator(unsigned letter1, unsigned letter2);
