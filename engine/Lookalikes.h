#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Letters and digits that look alike, and which of them a character of read text is: the
// recogniser's 0 o O and 1 l I, and in text of any reader also the L, Z, S and B that other
// faces and hands make of 1, 2, 5 and 8. One set of rules, with the policy each caller needs.

// The look-alikes the recogniser itself confuses, in the order LookalikeChances keeps them.
constexpr std::array<char32_t, 6> kLookalikes = {U'0', U'o', U'O', U'1', U'l', U'I'};

// What the model gave each of kLookalikes in the step that wrote one character of a line. All
// zero where that is not known: a character written from the blank's steps, a text without the
// model's scores.
struct LookalikeChances {
    std::array<float, 6> chance{};
    // The chance of c; 0 for a character that is none of kLookalikes.
    float of(char32_t c) const;
};

// Where kLookalikes are in the recogniser's character list.
class LookalikeClasses {
public:
    LookalikeClasses() = default;
    explicit LookalikeClasses(const std::vector<std::string> &keys);
    // The class of kLookalikes[i]; 0 (the blank) when the list has no such entry.
    uint64_t classOf(size_t i) const { return classes_[i]; }

private:
    std::array<uint64_t, 6> classes_{};
};

// The model's output for one line (steps x classes) and where its look-alikes are.
struct LineScores {
    const float *values = nullptr;
    uint64_t steps = 0;
    uint64_t classes = 0;
    const LookalikeClasses *lookalikes = nullptr;
};

// The chances of every code point of a decoded line, given the score the decoder wrote each one
// with. The decoder writes a character of the greedy path with the model's own value in the step
// that wrote it, so that value finds the step again, searched from the step after the previous
// look-alike's; a character written from the blank's steps (a recovered space or thin letter)
// finds none and stays unknown. Empty when the scores are not one per code point.
std::vector<LookalikeChances> lookalikeChances(const std::u32string &line, const std::vector<float> &scores,
                                               const LineScores &model);

enum class LookalikePolicy {
    // A line as the recogniser read it, with the model's chances where known: the text of every
    // front end. Numbers, hexadecimal constants and hashes keep their digits, a word its letters
    // as the model saw them (a small l among capitals, a 0 inside a word). A digit the model
    // wrote becomes a letter only inside a word, never in a number.
    RecognisedLine,
    // A whole text of any reader (the engine, the AI service), without chances: letters misread
    // for digits are repaired inside numbers only, before the window detects a document type,
    // extracts fields, names files and shows the text. Words are never touched.
    DigitRepair,
};

// Settles the look-alikes of text in place, one code point for another, so that the text keeps
// its length. chances: one per code point, or empty where the model's are not known.
void settleLookalikes(std::u32string &text, LookalikePolicy policy, const std::vector<LookalikeChances> &chances = {});

// How much of the model's chance the other reading of a look-alike needs before the context
// may choose it where the context alone is not enough:
// - kDigitChance: a small o or l in a run of digits ("1oo%", "C++l1", "room 1o"). In a
//   monospace or typewriter face the model gives 1 and l, 0 and o nearly even chances; an o or
//   l of a word gives the digit almost none.
// - kLoneDigitChance: an l or "ll" that stands for a number with no digit beside it, after a
//   minus ("returns -l"), between parentheses (a manual's section, "stty(l)") or alone ("or
//   ll"); the l of an option ("ls -l") gives the 1 less.
// - kFormulaSmallLChance, kCapitalsSmallLChance: the l or I after the C, A or T of a chemical
//   formula is the small l of Cl, Al or Tl where the model gave the l this much, in a formula
//   with small letters or digits (NaCl, MgCl2) and in one of capitals alone (HCl), where an I
//   is as likely a name's (HCI, PCI).
// The chances the model gave, case by case: bench/english/NOTES.md.
constexpr float kDigitChance = 0.05f;
constexpr float kLoneDigitChance = 0.1f;
constexpr float kFormulaSmallLChance = 0.04f;
constexpr float kCapitalsSmallLChance = 0.25f;
// A 0 inside a word is a small o where the model gave the o at least kSmallOChance and
// kSmallOLead times the capital's (an x-height o read as 0 gives the o far more than the O);
// otherwise a capital O, whose height the 0 shares ("GOsa", "HandOver").
constexpr float kSmallOChance = 0.02f;
// A small o between two capitals of a word of capitals is the capital O where the model gave the
// O this much ("CoDE", "$(HoME)"); an x-height o gives it far less ("VoIP", "IoT").
constexpr float kCapitalOChance = 0.05f;
constexpr float kSmallOLead = 4.0f;
