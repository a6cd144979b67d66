#pragma once
#include "Lookalikes.h"

#include <string>
#include <vector>

// What the text around a character tells about it in Latin text: whether its script spaces
// its words, which of the characters the recogniser confuses it is (| and the CJK stroke,
// full-width forms; letters and digits through Lookalikes.h), and where a space was lost.

// The first code point of a UTF-8 text; 0 for an empty text.
unsigned firstCodepoint(const std::string &text);

// Scripts that separate their words by spaces (Latin, Greek, Cyrillic, their punctuation and
// signs): everything below the CJK radicals. CJK ideographs, kana, hangul, CJK punctuation and
// full-width forms are not.
bool spacedScript(unsigned codepoint);

// Settles confusable characters of one recognised line in place, one code point for another,
// so that the line keeps its length in code points (its character scores stay in step):
// - its look-alike letters and digits as the recogniser's policy of Lookalikes.h has them, with
//   the model's chances for each character when its output is given (scores: the one the decoder
//   wrote each code point with);
// - in a line without CJK text, the CJK stroke and the divides sign are read as "|", and
//   full-width punctuation and letters as their ASCII forms, and a middle dot that opens the
//   line before a space as the bullet of a list item; in a line with CJK text, a colon right
//   after a CJK character as the full-width colon, and a full-width mark with Latin text on
//   both sides (code, a Latin phrase) as its ASCII form.
void settleConfusables(std::string &line, const std::vector<float> &scores = {}, const LineScores *model = nullptr);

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
