#pragma once
#include <string>
#include <vector>

// What the text around a character tells about it in Latin text: whether its script spaces
// its words, and which of the characters the recogniser confuses (0 and o or O, 1 and l or I,
// | and the CJK stroke) it is.

// The first code point of a UTF-8 text; 0 for an empty text.
unsigned firstCodepoint(const std::string &text);

// Scripts that separate their words by spaces (Latin, Greek, Cyrillic, their punctuation and
// signs): everything below the CJK radicals. CJK ideographs, kana, hangul, CJK punctuation and
// full-width forms are not.
bool spacedScript(unsigned codepoint);

// Settles confusable characters of one recognised line in place, one code point for another,
// so that the line keeps its length in code points (its character scores stay in step):
// - a run of letters and digits that is plainly a number ("2O24"), a hexadecimal number
//   ("OxlF") or a hash of seven or more ("72d8oo0") has its o, O read as 0 and its l, I as 1;
// - a small l in a word of capitals (BlOS, ASCll) is read as the capital I;
// - a 0 between two letters of a word (BR0ADCAST, Hand0ver) is read as the capital O;
// - in a line without CJK text, the CJK stroke and the divides sign are read as "|", and
//   full-width punctuation and letters as their ASCII forms, and a middle dot that opens the
//   line before a space as the bullet of a list item.
// Words stay as they are: a run without two digits of its own is no number, and one with a
// letter beyond a to f (other than o, l, I) none either.
void settleConfusables(std::string &line);

// Puts back the space that the recogniser lost between two words at punctuation, in a line
// without CJK text, where a scan's blur closes the gap beside a thin mark:
// - after ")" before a letter, when the word the ")" closes has two letters or more ("servers)have",
//   not "(size_t)load32");
// - after ".", ",", ";" or ":" before a capital, when the letters before the mark are two or
//   more small ones and the word after is small letters after its capital ("disk.For", not
//   "0.Pun.Bk" of a hex dump, "fmt.Println(" or "http.StatusOK").
// Never before "(": a call ("strlen(name)", "open(path, mode)") and prose ("server(using") read
// alike, and the space it put into every call of code was wrong far more often than right.
// Each space gets the lower score of its two neighbours, so scores stay one per code point of
// text; a line whose scores are out of step with its text is left alone.
void spaceAtPunctuation(std::string &text, std::vector<float> &scores);
