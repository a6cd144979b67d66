#include "Lookalikes.h"

#include "AsciiLetters.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace {

bool isHexDigit(char32_t c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isBlank(char32_t c)
{
    return c == ' ' || c == '\t';
}
// The marks between the parts of a number: "2023-01-05", "10:30", "120.50", "1,000", "12/31".
bool isNumberMark(char32_t c)
{
    return c == '-' || c == '.' || c == ',' || c == ':' || c == '/' || c == 0xFF1A;
}
// Letters the recogniser reads for 0 and 1.
bool isLookalike(char32_t c)
{
    return c == 'o' || c == 'O' || c == 'l' || c == 'I';
}

// The digit a letter of a number stands for; 0 for a letter that stands for none. The
// recogniser's own confusions are 0 o O and 1 l I; a text of any reader also has the L, Z, S
// and B of other faces and hands.
char32_t digitFor(char32_t c, LookalikePolicy policy)
{
    switch (c) {
    case 'o':
    case 'O':
        return '0';
    case 'l':
    case 'I':
        return '1';
    default:
        break;
    }
    if (policy != LookalikePolicy::DigitRepair)
        return 0;
    switch (c) {
    case 'L':
        return '1';
    case 'Z':
    case 'z':
        return '2';
    case 'S':
    case 's':
        return '5';
    case 'B':
    case 'b':
        return '8';
    default:
        return 0;
    }
}

// The text being settled, the text as it was read and what the model said of each character.
// Every rule judges the text as read, so that what one rule wrote does not make the case of
// another.
struct Line {
    std::u32string &text;
    const std::u32string read;
    const std::vector<LookalikeChances> &chances;
    LookalikePolicy policy;

    size_t size() const { return read.size(); }
    char32_t operator[](size_t i) const { return read[i]; }
    char32_t at(size_t i) const { return i < read.size() ? read[i] : 0; }
    float chance(size_t i, char32_t c) const { return i < chances.size() ? chances[i].of(c) : 0.0f; }
    void toDigit(size_t i) { text[i] = digitFor(read[i], policy); }
};

// ---- Numbers: pieces of digits and letters that stand for digits, joined by marks.

size_t pieceEnd(const Line &line, size_t from, size_t end)
{
    while (from < end && !isNumberMark(line[from]) && !isBlank(line[from]))
        ++from;
    return from;
}

// A piece may be part of a number when every letter in it stands for a digit.
bool numericPiece(const Line &line, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (isLetter(line[i]) && !digitFor(line[i], line.policy))
            return false;
    return true;
}

// The numbers of [from, end): chains of numeric pieces, each joined to the next by one mark. A
// piece holding any other letter is part of a word, and a chain ends there and at blanks.
std::vector<std::pair<size_t, size_t>> numbersIn(const Line &line, size_t from, size_t end)
{
    std::vector<std::pair<size_t, size_t>> numbers;
    while (from < end) {
        if (isBlank(line[from]) || isNumberMark(line[from])) {
            ++from;
            continue;
        }
        size_t to = pieceEnd(line, from, end);
        if (!numericPiece(line, from, to)) {
            from = to;
            continue;
        }
        while (to < end && isNumberMark(line[to])) {
            const size_t next = pieceEnd(line, to + 1, end);
            if (next == to + 1 || !numericPiece(line, to + 1, next))
                break;
            to = next;
        }
        numbers.emplace_back(from, to);
        from = to;
    }
    return numbers;
}

// The first and last digit of a number [from, to); none when it has no digit of its own, which
// makes it a word.
struct DigitSpan {
    size_t first = 0;
    size_t last = 0;
    size_t digits = 0;
};

DigitSpan digitSpan(const Line &line, size_t from, size_t to)
{
    DigitSpan span;
    for (size_t i = from; i < to; ++i) {
        if (!isDigit(line[i]))
            continue;
        if (span.digits++ == 0)
            span.first = i;
        span.last = i;
    }
    return span;
}

// Letters of a number outside its digits are zeros only when they are o or O ("1O:3O", "O1");
// any other letter there is a unit, a plural or a prefix ("1990s", "10lb", the B of "B12345").
bool onlyZeros(const Line &line, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (isLetter(line[i]) && line[i] != 'O' && line[i] != 'o')
            return false;
    return true;
}

// The window's repair: in a run of letters, digits, marks and blanks (never across a line
// break, which would let the digits of one line make numbers of the next line's words), every
// letter that stands for a digit between the digits of its number, and the zeros before and
// after them; only where the run's numbers hold three digit-like characters together ("O1"
// alone says too little).
void repairRun(Line &line, size_t from, size_t end)
{
    std::vector<size_t> repairs;
    size_t digitLike = 0;
    for (const auto &[begin, to] : numbersIn(line, from, end)) {
        const DigitSpan span = digitSpan(line, begin, to);
        if (span.digits == 0)
            continue;
        const bool prefix = onlyZeros(line, begin, span.first);
        const bool suffix = onlyZeros(line, span.last + 1, to);
        digitLike += span.digits;
        for (size_t i = begin; i < to; ++i) {
            if (!digitFor(line[i], line.policy) || (i < span.first && !prefix) || (i > span.last && !suffix))
                continue;
            repairs.push_back(i);
            ++digitLike;
        }
    }
    if (digitLike < 3)
        return;
    for (const size_t i : repairs)
        line.toDigit(i);
}

void repairDigits(Line &line)
{
    for (size_t i = 0; i < line.size();) {
        if (!isAlnum(line[i])) {
            ++i;
            continue;
        }
        // A run starts and ends with a letter or digit and holds four characters or more.
        size_t reach = i;
        while (reach < line.size() && (isAlnum(line[reach]) || isBlank(line[reach]) || isNumberMark(line[reach])))
            ++reach;
        size_t end = reach;
        while (!isAlnum(line[end - 1]))
            --end;
        if (end - i >= 4)
            repairRun(line, i, end);
        i = reach;
    }
}

// ---- A recognised line, run by run of ASCII letters and digits.

// A lone letter that stands where a number does: after a minus that opens a word ("returns
// -l", "x=-l") or between parentheses (a manual's section, "stty(l)").
bool standsForNumber(const Line &line, size_t i)
{
    const char32_t before = i > 0 ? line[i - 1] : 0;
    const char32_t after = line.at(i + 1);
    if (before == '(' && after == ')')
        return true;
    return before == '-' && (i < 2 || !isAlnum(line[i - 2])) && !isAlnum(after) && after != '-';
}

// Whether first (and second, when it is no 0) make the symbol of a chemical element.
bool elementSymbol(char32_t first, char32_t second)
{
    static constexpr std::string_view kElements =
        " H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr"
        " Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm"
        " Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No"
        " Lr ";
    std::string symbol = " ";
    symbol += static_cast<char>(first);
    if (second)
        symbol += static_cast<char>(second);
    symbol += ' ';
    return kElements.find(symbol) != std::string_view::npos;
}

// Whether [begin, end) is a chemical formula: the symbols of elements each with its count
// ("HCl", "NaCl", "MgCl2", "AlN"), two at least.
bool formulaShape(const Line &line, size_t begin, size_t end)
{
    size_t symbols = 0;
    for (size_t i = begin; i < end;) {
        if (!isUpper(line[i]))
            return false;
        const char32_t small = i + 1 < end && isLower(line[i + 1]) ? line[i + 1] : 0;
        if (!elementSymbol(line[i], small))
            return false;
        ++symbols;
        i += small ? 2 : 1;
        while (i < end && isDigit(line[i]))
            ++i;
    }
    return symbols >= 2;
}

// Whether line[i], an l or an I, may be the small l of a chemical symbol (Cl, Al, Tl) in a
// formula [begin, end).
bool symbolL(const Line &line, size_t begin, size_t end, size_t i)
{
    if ((line[i] != 'l' && line[i] != 'I') || i == begin)
        return false;
    const char32_t symbol = line[i - 1];
    return (symbol == 'C' || symbol == 'A' || symbol == 'T') && (i + 1 == end || !isLower(line[i + 1])) &&
           formulaShape(line, begin, end);
}

// The letter a symbol's l or I of a formula is, by the model's chances (as read where they are not
// known): the l wherever the model gave it a fair share, which a formula with small letters or
// digits (NaCl, MgCl2) asks less of than one of capitals alone (HCl beside the HCI of a name).
char32_t formulaLetter(const Line &line, size_t begin, size_t end, size_t i)
{
    if (line.chances.empty())
        return line[i];
    bool mixed = false;
    for (size_t k = begin; k < end; ++k)
        mixed = mixed || isDigit(line[k]) || (isLower(line[k]) && !symbolL(line, begin, end, k));
    return line.chance(i, 'l') >= (mixed ? kFormulaSmallLChance : kCapitalsSmallLChance) ? U'l' : U'I';
}

// The letter a 0 between letters of a word is: the small o where the model saw one (an x-height
// round is read 0 with the o second), else the capital whose height the 0 shares.
char32_t letterForZero(const Line &line, size_t i)
{
    const float small = line.chance(i, 'o');
    const float capital = line.chance(i, 'O');
    return small >= kSmallOChance && small >= kSmallOLead * capital ? U'o' : U'O';
}

// Small letters drawn as their capital made smaller (c o u v w x): the model tells them from the
// capital by their height alone, and inside a word of capitals it slips ("CoDE", "NuLL", "$(HoME)",
// "IcONS", "NEwDB") or at its start ("uTF-8"). Such a letter of a word of capitals alone is the
// capital where it stands between two capitals or opens the word before two; an o only where the
// model gave the capital kCapitalOChance, as "VoIP", "IoT" and "DoS" write a small o there. A
// final small letter stays ("MSc", "GNu" and "IDs" read alike).
void capitalsOfShape(Line &line, size_t begin, size_t end)
{
    static constexpr std::u32string_view kShaped = U"couvwx";
    size_t capitals = 0, small = 0;
    for (size_t i = begin; i < end; ++i) {
        if (isUpper(line[i]))
            ++capitals;
        else if (kShaped.find(line[i]) != std::u32string_view::npos)
            ++small;
        else
            return;
    }
    if (small != 1 || capitals < 2)
        return;
    for (size_t i = begin; i + 1 < end; ++i) {
        if (!isLower(line[i]))
            continue;
        const bool inside = i > begin && isUpper(line[i - 1]) && isUpper(line[i + 1]);
        const bool opening = i == begin && i + 2 < end && isUpper(line[i + 1]) && isUpper(line[i + 2]);
        if ((inside || opening) && (line[i] != 'o' || line.chance(i, 'O') >= kCapitalOChance))
            line.text[i] = line[i] - 'a' + 'A';
    }
}

// One maximal run of ASCII letters and digits, [begin, end).
void settleRun(Line &line, size_t begin, size_t end)
{
    const size_t length = end - begin;
    size_t digits = 0, lookalikes = 0, otherLetters = 0, zerosInWord = 0;
    for (size_t i = begin; i < end; ++i) {
        const char32_t c = line[i];
        if (isDigit(c))
            ++digits;
        else if (isLookalike(c))
            ++lookalikes;
        else if (!isHexDigit(c))
            ++otherLetters;
        zerosInWord += c == '0' && i > begin && i + 1 < end && isLetter(line[i - 1]) && isLetter(line[i + 1]);
    }
    // "0x" and hexadecimal digits: the prefix's 0 is read as o or O as often as the digits.
    if (length >= 3 && (line[begin] == '0' || line[begin] == 'o' || line[begin] == 'O') &&
        (line[begin + 1] == 'x' || line[begin + 1] == 'X') &&
        std::all_of(line.read.begin() + static_cast<std::ptrdiff_t>(begin + 2),
                    line.read.begin() + static_cast<std::ptrdiff_t>(end),
                    [](char32_t c) { return isHexDigit(c) || isLookalike(c); })) {
        line.text[begin] = '0';
        for (size_t i = begin + 2; i < end; ++i)
            if (isLookalike(line[i]))
                line.toDigit(i);
        return;
    }
    // A number, with digits of its own at least as many as the letters that could be digits;
    // or a hash as long as a short commit id, whose digits outnumber them twice (load32 and
    // cold42 are words with a number).
    const bool number = digits + lookalikes == length && digits >= lookalikes;
    const bool hash = length >= 7 && digits >= 2 * lookalikes;
    if (otherLetters == 0 && lookalikes > 0 && digits >= 2 && (number || hash)) {
        for (size_t i = begin; i < end; ++i)
            if (isLookalike(line[i]))
                line.toDigit(i);
        return;
    }
    // A short number with a digit of its own, where the model was in two minds about one of its
    // small o or l ("1oo%", "C++l1"): all of them are digits. Capitals stay: O2 and I2 are
    // formulas.
    if (digits > 0 && digits + lookalikes == length) {
        const auto small = [&](size_t i) { return line[i] == 'o' || line[i] == 'l'; };
        bool doubted = false;
        for (size_t i = begin; i < end; ++i)
            doubted = doubted || (small(i) && line.chance(i, digitFor(line[i], line.policy)) >= kDigitChance);
        for (size_t i = begin; doubted && i < end; ++i)
            if (small(i))
                line.toDigit(i);
        return;
    }
    if (length == 1 && line[begin] == 'l') {
        if (standsForNumber(line, begin) && line.chance(begin, '1') >= kLoneDigitChance)
            line.toDigit(begin);
        return;
    }
    // "ll" or "lll" standing alone, where the model gave each l's 1 a fair share: the 11 of a
    // monospace face, whose 1 and l differ by a serif. After an apostrophe it is "we'll".
    if (length <= 3 &&
        std::all_of(line.read.begin() + static_cast<std::ptrdiff_t>(begin),
                    line.read.begin() + static_cast<std::ptrdiff_t>(end), [](char32_t c) { return c == 'l'; })) {
        bool doubted = begin == 0 || line[begin - 1] != '\'';
        for (size_t i = begin; i < end; ++i)
            doubted = doubted && line.chance(i, '1') >= kLoneDigitChance;
        for (size_t i = begin; doubted && i < end; ++i)
            line.toDigit(i);
        return;
    }
    // The small l of a chemical symbol, which the model reads as I as often as not.
    std::vector<bool> symbol(length, false);
    for (size_t i = begin; i < end; ++i)
        if (symbolL(line, begin, end, i)) {
            symbol[i - begin] = true;
            line.text[i] = formulaLetter(line, begin, end, i);
        }
    // A word of capitals with a small l among them ("BlOS", "ASCll", "GUl"): the capital I,
    // which a sans-serif face draws as the l's bar.
    if (digits == 0) {
        capitalsOfShape(line, begin, end);
        size_t capitals = 0, smallL = 0;
        bool otherSmall = false;
        for (size_t i = begin; i < end; ++i) {
            capitals += isUpper(line[i]);
            smallL += line[i] == 'l' && !symbol[i - begin];
            otherSmall = otherSmall || (isLower(line[i]) && line[i] != 'l');
        }
        if (smallL > 0 && !otherSmall && capitals >= 2)
            for (size_t i = begin; i < end; ++i)
                if (line[i] == 'l' && !symbol[i - begin])
                    line.text[i] = 'I';
        return;
    }
    // A word that is plainly one (a letter no hexadecimal number has) whose only digits are 0s
    // between its letters ("BR0ADCAST", "G0sa"): letters of the same shape. A word with other
    // digits is a name that has its 0 ("nvme0n1p2").
    // A 0 that opens a word of small letters ("0nly", "0ccurs") is its o where the model saw one.
    if (digits == 1 && line[begin] == '0' && length >= 3 &&
        std::all_of(line.read.begin() + static_cast<std::ptrdiff_t>(begin + 1),
                    line.read.begin() + static_cast<std::ptrdiff_t>(end), isLower)) {
        if (letterForZero(line, begin) == U'o')
            line.text[begin] = 'o';
        return;
    }
    if (otherLetters == 0 || zerosInWord != digits)
        return;
    for (size_t i = begin + 1; i + 1 < end; ++i)
        if (line[i] == '0')
            line.text[i] = letterForZero(line, i);
}

void settleRecognisedLine(Line &line)
{
    for (size_t i = 0; i < line.size();) {
        if (!isAlnum(line[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && isAlnum(line[end]))
            ++end;
        settleRun(line, i, end);
        i = end;
    }
    // A number whose parts a mark joins ("2O24-O1-O5"): a letter between two of its digits.
    for (const auto &[begin, to] : numbersIn(line, 0, line.size())) {
        const DigitSpan span = digitSpan(line, begin, to);
        for (size_t i = span.first + 1; span.digits >= 2 && i < span.last; ++i)
            if (isLookalike(line[i]))
                line.toDigit(i);
    }
}

}  // namespace

float LookalikeChances::of(char32_t c) const
{
    const auto it = std::find(kLookalikes.begin(), kLookalikes.end(), c);
    return it == kLookalikes.end() ? 0.0f : chance[static_cast<size_t>(it - kLookalikes.begin())];
}

LookalikeClasses::LookalikeClasses(const std::vector<std::string> &keys)
{
    for (size_t k = 1; k < keys.size(); ++k) {
        if (keys[k].size() != 1)
            continue;
        const auto it = std::find(kLookalikes.begin(), kLookalikes.end(), static_cast<char32_t>(keys[k][0]));
        if (it != kLookalikes.end() && classes_[static_cast<size_t>(it - kLookalikes.begin())] == 0)
            classes_[static_cast<size_t>(it - kLookalikes.begin())] = k;
    }
}

std::vector<LookalikeChances> lookalikeChances(const std::u32string &line, const std::vector<float> &scores,
                                               const LineScores &model)
{
    if (scores.size() != line.size() || !model.values || !model.lookalikes)
        return {};
    std::vector<LookalikeChances> chances(line.size());
    const LookalikeClasses &classes = *model.lookalikes;
    uint64_t from = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto it = std::find(kLookalikes.begin(), kLookalikes.end(), line[i]);
        if (it == kLookalikes.end())
            continue;
        const uint64_t written = classes.classOf(static_cast<size_t>(it - kLookalikes.begin()));
        if (written == 0 || written >= model.classes)
            continue;
        for (uint64_t t = from; t < model.steps; ++t) {
            const float *row = model.values + t * model.classes;
            if (row[written] != scores[i])
                continue;
            for (size_t j = 0; j < kLookalikes.size(); ++j) {
                const uint64_t k = classes.classOf(j);
                chances[i].chance[j] = k > 0 && k < model.classes ? row[k] : 0.0f;
            }
            from = t + 1;
            break;
        }
    }
    return chances;
}

void settleLookalikes(std::u32string &text, LookalikePolicy policy, const std::vector<LookalikeChances> &chances)
{
    Line line{text, text, chances, policy};
    if (policy == LookalikePolicy::DigitRepair)
        repairDigits(line);
    else
        settleRecognisedLine(line);
}
