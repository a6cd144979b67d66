#include "LatinContext.h"

#include "Lookalikes.h"
#include "AsciiLetters.h"
#include "Utf8Decoder.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr char32_t kCjkStroke = 0x4E28;  // 丨, the recogniser's reading of "|" among Latin text
constexpr char32_t kDivides = 0x2223;    // ∣, likewise
constexpr char32_t kFullWidthFirst = 0xFF01;
constexpr char32_t kFullWidthLast = 0xFF5E;
// Full-width forms are their ASCII characters this far up.
constexpr char32_t kFullWidthOffset = 0xFEE0;
constexpr char32_t kMiddleDot = 0x00B7;  // ·, the recogniser's reading of a round bullet
constexpr char32_t kBullet = 0x2022;
constexpr char32_t kFullWidthColon = 0xFF1A;

// Characters that only CJK text has; those the recogniser puts into Latin text by mistake
// say nothing about the line.
bool cjkText(char32_t c)
{
    return !spacedScript(c) && c != kCjkStroke && !(c >= kFullWidthFirst && c <= kFullWidthLast);
}

// Whether the nearest character before (step -1) or after (step 1) line[i] that is no blank is one
// of a spaced script and no full-width form; false at the line's ends.
bool latinBeside(const std::u32string &line, size_t i, int step)
{
    for (size_t k = i; step < 0 ? k > 0 : k + 1 < line.size();) {
        k = step < 0 ? k - 1 : k + 1;
        if (line[k] != ' ')
            return spacedScript(line[k]);
    }
    return false;
}

void append(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

unsigned firstCodepoint(const std::string &text)
{
    size_t pos = 0;
    return text.empty() ? 0 : static_cast<unsigned>(decodeUtf8(text, pos));
}

bool spacedScript(unsigned codepoint)
{
    return codepoint < 0x2E80;
}

void settleConfusables(std::string &text, const std::vector<float> &scores, const LineScores *model)
{
    // Malformed bytes are kept as they came; the line is only rewritten where a character changed.
    std::u32string line;
    std::vector<bool> raw;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = decodeUtf8(text, pos);
        line += c;
        raw.push_back(pos == start + 1 && c >= 0x80);
    }
    const std::u32string before = line;

    if (std::none_of(line.begin(), line.end(), cjkText)) {
        for (char32_t &c : line) {
            if (c == kCjkStroke || c == kDivides)
                c = '|';
            else if (c >= kFullWidthFirst && c <= kFullWidthLast)
                c -= kFullWidthOffset;
        }
        // A middle dot that opens a line, apart from its words, marks an item of a list.
        const size_t first = line.find_first_not_of(U' ');
        if (first != std::u32string::npos && line[first] == kMiddleDot && first + 1 < line.size() &&
            line[first + 1] == ' ')
            line[first] = kBullet;
    } else {
        // Chinese text writes the full-width colon after its characters, which the recogniser
        // reads as the narrow one more often than not.
        for (size_t i = 1; i < line.size(); ++i)
            if (line[i] == ':' && cjkText(line[i - 1]))
                line[i] = kFullWidthColon;
        // A full-width mark between Latin text on both sides is the ASCII mark of code or of a
        // Latin phrase that the CJK of the line made the recogniser read wide
        // ("'name'： 'inactive'，"): Chinese text writes its marks after its own characters.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] >= kFullWidthFirst && line[i] <= kFullWidthLast && !isAlnum(line[i] - kFullWidthOffset) &&
                latinBeside(line, i, -1) && latinBeside(line, i, 1))
                line[i] -= kFullWidthOffset;
    }
    settleLookalikes(line, LookalikePolicy::RecognisedLine,
                     model ? lookalikeChances(before, scores, *model) : std::vector<LookalikeChances>());
    if (line == before)
        return;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (raw[i])
            out += static_cast<char>(line[i]);
        else
            append(out, line[i]);
    }
    text = std::move(out);
}

namespace {

// Whether a space goes in before line[i] (i >= 1).
bool spaceLostBefore(const std::u32string &line, size_t i)
{
    const char32_t mark = line[i - 1];
    const char32_t next = line[i];
    // The letters right before the mark: line[run, i - 1).
    size_t run = i - 1;
    while (run > 0 && isLetter(line[run - 1]))
        --run;
    const size_t letters = i - 1 - run;
    if (mark == ')' && isLetter(next))
        return letters >= 2 && (run == 0 || line[run - 1] == ' ' || line[run - 1] == '(');
    if ((mark == '.' || mark == ',' || mark == ';' || mark == ':') && isUpper(next)) {
        // The word after is one of prose: small letters after its capital, and no call or
        // name going on ("fmt.Println(" and "http.StatusOK" are code).
        size_t after = i + 1;
        while (after < line.size() && isLower(line[after]))
            ++after;
        const bool proseAfter =
            after == line.size() || (!isAlnum(line[after]) && line[after] != '(' && line[after] != '_');
        return letters >= 2 && proseAfter &&
               std::all_of(line.begin() + static_cast<std::ptrdiff_t>(run),
                           line.begin() + static_cast<std::ptrdiff_t>(i - 1), isLower);
    }
    return false;
}

}  // namespace

void spaceAtPunctuation(std::string &text, std::vector<float> &scores)
{
    std::u32string line;
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = decodeUtf8(text, pos);
        if (pos == start + 1 && c >= 0x80)
            return;  // not UTF-8: its code points cannot be matched with the scores
        line += c;
    }
    if (line.size() != scores.size() || std::any_of(line.begin(), line.end(), cjkText))
        return;
    std::string out;
    std::vector<float> outScores;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i > 0 && spaceLostBefore(line, i)) {
            out += ' ';
            outScores.push_back(std::min(scores[i - 1], scores[i]));
        }
        append(out, line[i]);
        outScores.push_back(scores[i]);
    }
    if (outScores.size() == scores.size())
        return;
    text = std::move(out);
    scores = std::move(outScores);
}
