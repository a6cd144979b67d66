#include "CrnnNet.h"

#include "AsciiLetters.h"
#include "ClassSearch.h"
#include "LatinContext.h"
#include "ModelLoading.h"
#include "PlanarInput.h"
#include "WordGaps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string_view>

CrnnNet::CrnnNet() : session_("CrnnNet") {}

std::vector<std::string> splitKeys(const char *data, size_t size)
{
    std::vector<std::string> keys;
    if (!data || size == 0)
        return keys;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            keys.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    if (start < size)
        keys.emplace_back(data + start, size - start);
    return keys;
}

void CrnnNet::checkKeys(std::string *log) const
{
    if (keys_.empty()) {
        reportLoad(log, "CrnnNet: character list is empty\n");
        throw std::runtime_error("character list is empty");
    }
    const int64_t classes = session_.outputLastDim();
    if (classes > 0 && static_cast<uint64_t>(classes) != keys_.size()) {
        reportLoad(log, "CrnnNet: character list has %zu entries but the recognition model has %lld classes\n",
                   keys_.size(), static_cast<long long>(classes));
        throw std::runtime_error("character list does not match the recognition model");
    }
}

void CrnnNet::takeKeys(const char *keys, size_t size, std::string *log)
{
    reportLoad(log, "CrnnNet: Loading keys, size=%zu bytes\n", size);
    keys_ = splitKeys(keys, size);
    checkKeys(log);
    lookalikes_ = LookalikeClasses(keys_);
    reportLoad(log, "CrnnNet: total keys size(%zu)\n", keys_.size());
}

void CrnnNet::loadFromMemory(const void *model, size_t modelSize, const char *keys, size_t keysSize)
{
    loadModelFromMemory(session_, "CrnnNet", model, modelSize);
    takeKeys(keys, keysSize, nullptr);
}

void CrnnNet::loadEmbedded(const EmbeddedModel &model, const EmbeddedBlob &keys, std::string *log)
{
    loadEmbeddedModel(session_, "CrnnNet", "rec", model, log);
    takeKeys(static_cast<const char *>(keys.data), keys.size, log);
}

void CrnnNet::loadFromFiles(const std::string &modelPath, const std::string &keysPath)
{
    // The list is read before the model so that a missing list fails without the cost of a
    // session.
    std::ifstream file(keysPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "The keys.txt file was not found\n");
        throw std::runtime_error("The keys.txt file was not found");
    }
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        keys.push_back(line);
    }
    if (keys.empty()) {
        std::fprintf(stderr, "CrnnNet: character list is empty\n");
        throw std::runtime_error("character list is empty");
    }
    keys.insert(keys.begin(), "#");
    keys.push_back(" ");

    session_.loadFromFile(modelPath);
    keys_ = std::move(keys);
    checkKeys();
    lookalikes_ = LookalikeClasses(keys_);
    std::fprintf(stderr, "total keys size(%zu)\n", keys_.size());
}

namespace {

// A class that came second to the blank in some steps of a gap.
struct Runner {
    uint64_t key;
    double missed;  // product of (1 - score) over those steps
    uint64_t peak;  // the step of its highest score
    float peakScore;
};

// What the blank steps before an entry of the greedy path say about what the path missed.
struct Gap {
    uint64_t first = 0;  // its first and last step; none when empty
    uint64_t last = 0;
    bool empty = true;
    double noSpace = 1.0;  // product of (1 - space score) over its steps
    uint64_t spacePeak = 0;
    float spacePeakScore = 0;
    std::vector<Runner> runners;

    float spaceChance() const { return static_cast<float>(1.0 - noSpace); }
    // The runner with the highest chance of having been written, null when there is none.
    const Runner *likeliest() const
    {
        const Runner *best = nullptr;
        for (const Runner &r : runners)
            if (!best || r.missed < best->missed)
                best = &r;
        return best;
    }
};

struct Emission {
    uint64_t key;
    float score;
    Gap before;
    // The space's score in the step that wrote the entry or the step before it.
    float spaceBeside = 0;
    uint64_t step = 0;  // the step that wrote it
    uint64_t last = 0;  // the last step of its run of repeats
};

double missedBy(double missed, float score)
{
    return missed * (1.0 - std::clamp(static_cast<double>(score), 0.0, 1.0));
}

// The greedy path: the first maximum of each step, repeats merged, blanks and classes without
// an entry dropped. space is the class of the list's space entry, 0 when it has none. Each
// entry carries the gap of blank steps before it.
std::vector<Emission> greedyPath(const float *values, size_t count, uint64_t steps, uint64_t classes, size_t keys,
                                 uint64_t space)
{
    std::vector<Emission> path;
    if (classes == 0 || count / classes < steps)
        steps = classes == 0 ? 0 : count / classes;
    uint64_t previous = 0;
    Gap gap;
    for (uint64_t t = 0; t < steps; ++t) {
        const float *row = values + t * classes;
        // One pass over the step: the first largest class before the space and the first
        // after it. The best class is the first largest of those, the space and the blank;
        // the runner-up, the best class beside the blank and the space (read only in a blank
        // step), the larger of the two.
        auto firstIn = [&](uint64_t from, uint64_t to) -> uint64_t {
            return to > from ? from + firstMaximum(row + from, to - from) : 0;
        };
        const uint64_t split = space > 0 ? std::min(space, classes) : classes;
        const uint64_t low = firstIn(1, split);
        const uint64_t high = space > 0 ? firstIn(split + 1, classes) : 0;
        uint64_t best = 0;
        for (const uint64_t k : {low, space < classes ? space : 0, high})
            if (k > 0 && row[k] > row[best])
                best = k;
        const float bestValue = row[best];
        uint64_t runner = 0;
        float runnerValue = 0;
        for (const uint64_t k : {low, high}) {
            if (k > 0 && row[k] > runnerValue) {
                runnerValue = row[k];
                runner = k;
            }
        }
        if (best > 0 && best < keys && (t == 0 || best != previous)) {
            path.push_back({best, bestValue, std::move(gap)});
            path.back().step = t;
            path.back().last = t;
            if (space > 0)
                path.back().spaceBeside = std::max(row[space], t > 0 ? values[(t - 1) * classes + space] : 0.0f);
            gap = Gap();
        } else if (best > 0 && best == previous && !path.empty()) {
            path.back().last = t;
        } else if (best == 0) {
            if (gap.empty)
                gap.first = t;
            gap.last = t;
            gap.empty = false;
            if (space > 0) {
                gap.noSpace = missedBy(gap.noSpace, row[space]);
                if (row[space] > gap.spacePeakScore) {
                    gap.spacePeakScore = row[space];
                    gap.spacePeak = t;
                }
            }
            if (runner > 0 && runner < keys) {
                auto r = std::find_if(gap.runners.begin(), gap.runners.end(),
                                      [&](const Runner &x) { return x.key == runner; });
                if (r == gap.runners.end())
                    gap.runners.push_back({runner, missedBy(1.0, runnerValue), t, runnerValue});
                else {
                    r->missed = missedBy(r->missed, runnerValue);
                    if (runnerValue > r->peakScore) {
                        r->peakScore = runnerValue;
                        r->peak = t;
                    }
                }
            }
        }
        previous = best;
    }
    return path;
}

// How far from the background, in levels of a channel, a pixel of a line's last column is ink.
constexpr double kEndInk = 64;
constexpr double kEndStroke = 0.25;

// The colour of a line picture's background: the middle value of each channel over its top and
// bottom rows, which the letters seldom reach.
cv::Scalar edgeBackground(const cv::Mat &line)
{
    cv::Scalar colour;
    if (line.depth() != CV_8U || line.channels() > 4)
        return colour;
    std::vector<uchar> values;
    for (int c = 0; c < line.channels(); ++c) {
        values.clear();
        for (int y : {0, line.rows - 1})
            for (int x = 0; x < line.cols; ++x)
                values.push_back(line.ptr<uchar>(y)[x * line.channels() + c]);
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        colour[c] = values[values.size() / 2];
    }
    return colour;
}

// Whether the line picture's last column holds the ink of a letter's stroke (more than
// kEndStroke of its rows): a box that cut through its last letter, which room after it would
// turn into another letter (a 0 cut at its right reads C). A final stop cut at its edge holds a
// few rows only, and it is the room that keeps it.
bool inkAtEnd(const cv::Mat &line, const cv::Scalar &background)
{
    if (line.depth() != CV_8U || line.channels() > 4 || line.cols == 0)
        return false;
    int rows = 0;
    for (int y = 0; y < line.rows; ++y) {
        const uchar *pixel = line.ptr<uchar>(y) + (line.cols - 1) * line.channels();
        bool ink = false;
        for (int c = 0; c < line.channels(); ++c)
            ink = ink || std::abs(pixel[c] - background[c]) >= kEndInk;
        rows += ink;
    }
    return rows > kEndStroke * line.rows;
}

bool spacedKey(const std::string &key)
{
    return spacedScript(firstCodepoint(key));
}

// CJK punctuation and the full-width forms: their own cell holds their room.
bool fullWidthMark(const std::string &key)
{
    const unsigned c = firstCodepoint(key);
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// A character of CJK text: no full-width mark, which has the room of its own cell.
bool cjkKey(const std::string &key)
{
    return !spacedKey(key) && !fullWidthMark(key);
}

// A letter or digit of a spaced script, which a page sets apart from the CJK beside it by a
// space or not (Chinese text does both: "像 aptitude 和", "用ls命令").
bool latinLetter(const std::string &key)
{
    const unsigned c = firstCodepoint(key);
    return (c < 0x80 && std::isalnum(static_cast<int>(c))) || (c >= 0xC0 && c < 0x2B0 && c != 0xD7 && c != 0xF7) ||
           (c >= 0x370 && c < 0x530);
}

// The ASCII marks that a page sets apart from the CJK beside it by a space or not, as it does a
// Latin word ("参数 "FILE" 无效", "请用 --no-run 选项"): quotes and a dash, whose full-width forms
// CJK text does not read narrow. (A narrow colon, comma, stop or parenthesis beside a CJK
// character may be the full-width one, whose own cell holds room beside its ink.)
bool cjkEdgeMark(const std::string &key)
{
    return key == "\"" || key == "'" || key == "-";
}

// Marks that a monospace face sets in the middle of a whole cell, with nearly a space's room on
// either side ("PATH=/usr/sbin:$PATH", "#!/bin/sh"): the room beside them tells nothing.
bool thinMark(const std::string &key)
{
    return key.size() == 1 && std::string_view(".,:;!'\"|`").find(key[0]) != std::string_view::npos;
}

// Marks that join the parts of one token ("PATH=/usr/sbin:$PATH", "00:1A:2B", "john.doe@example.org")
// or end a word before a space ("end. Next", "Note: this"); the space is on one side only.
bool joiningMark(const std::string &key)
{
    return key.size() == 1 && std::string_view(".,:;@").find(key[0]) != std::string_view::npos;
}

// The least gap in a line's picture that holds a word space (WordGaps.h).
struct WordGapRule {
    const LineInk *ink = nullptr;  // null when the line's gaps tell nothing
    double columns = 0;            // per step
    double least = 0;

    WordGapRule(const LineInk *lineInk, const std::vector<Emission> &path, uint64_t steps, uint64_t space)
    {
        if (!lineInk || lineInk->bandHeight() <= 0 || steps == 0 || space == 0)
            return;
        ink = lineInk;
        columns = static_cast<double>(ink->width()) / static_cast<double>(steps);
        least = kWordGapShare * ink->bandHeight();
        std::vector<int> written;
        for (size_t i = 1; i + 1 < path.size(); ++i)
            if (path[i].key == space && path[i - 1].key != space && path[i + 1].key != space)
                written.push_back(between(path[i - 1].step, path[i + 1].step));
        if (!written.empty()) {
            std::nth_element(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(written.size() / 2),
                             written.end());
            least = std::max(least, kWrittenSpaceShare * written[written.size() / 2]);
        }
    }
    // The widest gap between the ink of the characters written in the two steps.
    int between(uint64_t first, uint64_t second) const
    {
        return ink->widestGap((static_cast<double>(first) + 0.5) * columns,
                              (static_cast<double>(second) + 0.5) * columns);
    }
    // The widest gap between the ink of the characters written in the two steps, where their ink
    // ends: it may reach past a step (the model may set a narrow mark's step before its ink).
    int reaching(uint64_t first, uint64_t second) const
    {
        return ink->gapAround((static_cast<double>(first) + 0.5) * columns,
                              (static_cast<double>(second) + 0.5) * columns);
    }
    // The room a space written in the step stands in.
    int around(uint64_t step) const
    {
        return ink->gapAround(static_cast<double>(step) * columns, static_cast<double>(step + 1) * columns);
    }
};

// Two neighbouring characters of the path (entries that are not the space) and what lies
// between them.
struct Pair {
    int gap = -1;               // the widest gap between their ink; -1 unmeasured
    bool spaceWritten = false;  // the model wrote a space between them
    float spaceScore = 0;
    int spaceRoom = -1;  // the room that space stands in; -1 unmeasured
};

// The least room a space needs in the run of pair j (WordGaps.h): kRunSpacing times the middle
// gap of the pairs around it that are letters of one word (no space of the model's between
// them, a gap narrower than wordGap); 0 where they tell nothing.
double runLeast(const std::vector<Pair> &pairs, size_t j, double wordGap)
{
    std::vector<int> around;
    const size_t from = j > static_cast<size_t>(kRunReach) ? j - kRunReach : 1;
    for (size_t m = from; m < pairs.size() && m <= j + kRunReach; ++m)
        if (m != j && !pairs[m].spaceWritten && pairs[m].gap >= 0 && pairs[m].gap < wordGap)
            around.push_back(pairs[m].gap);
    if (around.size() < 2)
        return 0;
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
    return kRunSpacing * around[around.size() / 2];
}

// Whether a space between the characters written in steps first and second (the one of them
// that is a mark: markFirst) has the room of a space against the room on the mark's other side
// (kMarkSideShare, or kWrittenMarkSideShare for a space the model wrote, WordGaps.h): a monospace
// face sets a mark amid its cell, with as much room on either side, and a token's mark is no
// word's end.
bool markSideRoom(const WordGapRule &wordGaps, uint64_t first, uint64_t second, bool markFirst, const std::string &key,
                  bool spaceWritten)
{
    if (!wordGaps.ink)
        return true;
    const uint64_t mark = markFirst ? first : second;
    const LineInk::Beside beside = wordGaps.ink->roomBeside((static_cast<double>(mark) + 0.5) * wordGaps.columns);
    if (beside.ink > (key == "@" ? kAtSignInk : kThinMarkInk) * wordGaps.ink->bandHeight())
        return true;
    const int spaced = markFirst ? beside.right : beside.left;
    const int other = markFirst ? beside.left : beside.right;
    if (spaced < 0)
        return true;
    // A mark at the line's edge has no other side: the space needs the line's word gap
    // (".changes" of a list of commands).
    if (other < 0)
        return spaced >= wordGaps.least;
    return spaced >= (spaceWritten ? kWrittenMarkSideShare : kMarkSideShare) * other;
}

// The class of a key in the list; 0 (the blank) when it has none.
uint64_t classOf(const std::vector<std::string> &keys, const char *key)
{
    const auto it = std::find(keys.begin() + (keys.empty() ? 0 : 1), keys.end(), key);
    return it == keys.end() ? 0 : static_cast<uint64_t>(it - keys.begin());
}

// Whether a 1, l or I written in the step is a vertical bar ("ls | head", "on|off", the bars of a
// table), which the model reads as one of them in a monospace face: a stroke alone, no wider
// than kBarInk of the band, that runs on below the baseline by kBarDescent of it, where the three
// letters stand on it (WordGaps.h).
bool barBelowBaseline(const WordGapRule &wordGaps, const std::string &key, uint64_t step)
{
    if (!wordGaps.ink || (key != "1" && key != "l" && key != "I"))
        return false;
    const LineInk::Beside beside = wordGaps.ink->roomBeside((static_cast<double>(step) + 0.5) * wordGaps.columns);
    const double band = wordGaps.ink->bandHeight();
    return beside.ink <= kBarInk * band && beside.below >= kBarDescent * band && 2 * beside.under > beside.ink;
}

// Whether a slash the model wrote in a run of steps without a blank between them stands for two
// ("https://lists", "http://"): the greedy path merges repeats, and the model leaves no blank
// between two slashes set close. The ink of the steps it wrote in, its neighbours' runs of ink
// aside, is then as wide as two slashes: kDoubleSlashWidth of its height or more, where one
// slash is less than half as wide as it is tall in the faces of screens and print (WordGaps.h).
bool twoSlashes(const WordGapRule &wordGaps, const std::vector<Emission> &path, size_t i)
{
    if (!wordGaps.ink || path[i].last == path[i].step)
        return false;
    const auto runAt = [&](uint64_t step) {
        return wordGaps.ink->roomBeside((static_cast<double>(step) + 0.5) * wordGaps.columns);
    };
    const int before = i > 0 ? runAt(path[i - 1].last).first : -1;
    const int after = i + 1 < path.size() ? runAt(path[i + 1].step).first : -1;
    int from = -1, to = -1, tall = 0;
    for (uint64_t t = path[i].step; t <= path[i].last; ++t) {
        const LineInk::Beside run = runAt(t);
        if (run.first < 0 || run.first == before || run.first == after)
            continue;
        from = from < 0 ? run.first : std::min(from, run.first);
        to = std::max(to, run.first + run.ink);
        tall = std::max(tall, run.height + 1 + run.below);
    }
    return from >= 0 && tall > 0 && to - from >= kDoubleSlashWidth * tall;
}

// Whether an O, o or 0 the model wrote directly after a letter is an empty pair of parentheses
// ("date()" read "dateO", "julianday0"): its ink is two runs apart, each no wider than a mark
// alone (kThinMarkInk), nearly as tall as the line's band (kParenthesisHeight) and running on
// below its foot, where an O is one run closed by its top and bottom strokes and stands on the
// baseline. Neither run is a neighbour's.
bool emptyParentheses(const WordGapRule &wordGaps, const std::vector<Emission> &path, size_t i, size_t next)
{
    if (!wordGaps.ink || i == 0)
        return false;
    const auto runAt = [&](double column) { return wordGaps.ink->roomBeside(column); };
    const auto columnOf = [&](uint64_t step) { return (static_cast<double>(step) + 0.5) * wordGaps.columns; };
    const LineInk::Beside own = runAt(columnOf(path[i].step));
    const int before = runAt(columnOf(path[i - 1].last)).first;
    const int after = next < path.size() ? runAt(columnOf(path[next].step)).first : -1;
    const double band = wordGaps.ink->bandHeight();
    const auto arc = [&](const LineInk::Beside &run) {
        return run.first >= 0 && run.first != before && run.first != after && run.ink <= kThinMarkInk * band &&
               run.height + 1 >= kParenthesisHeight * band && run.below > 0;
    };
    if (!arc(own))
        return false;
    // The other arc: the run on either side of its own, across a gap narrower than a word space.
    for (const int side : {-1, 1}) {
        const int room = side < 0 ? own.left : own.right;
        if (room < 0 || room >= wordGaps.least)
            continue;
        const LineInk::Beside other =
            runAt(side < 0 ? own.first - room - 1.0 : static_cast<double>(own.first + own.ink + room));
        if (arc(other))
            return true;
    }
    return false;
}

// The middle one of some values (not empty).
int middleOf(std::vector<int> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// A line set in a monospace face: each character stands amid a cell of one pitch, and the
// blanks between two of them are the cells between theirs, however narrow a bracket's or a
// colon's ink leaves the room beside it ("[ ( name"). The line is monospace where the distances
// of nearly all its neighbouring characters' centres of ink are whole numbers of one pitch
// (kMonospaceFit, kMonospaceShare, WordGaps.h); a proportional face sets an i and an m apart by a
// third and by most of an em. Characters that stand for two are not measured, nor is a line of
// CJK text, whose characters take two cells.
struct MonospaceGrid {
    double pitch = 0;  // 0: no monospace line
    // Per pair (chars j - 1 and j), the cells from the one to the other (1 for neighbours, 2 with
    // a blank cell between them); 0 unmeasured.
    std::vector<int> cells;

    MonospaceGrid(const WordGapRule &wordGaps, const std::vector<Emission> &path, const std::vector<size_t> &chars,
                  const std::vector<uint64_t> &then, const std::vector<Pair> &pairs, bool cjkLine)
        : cells(chars.size(), 0)
    {
        if (!wordGaps.ink || cjkLine || chars.size() < kMonospacePairs + 1)
            return;
        std::vector<LineInk::Beside> runs(chars.size());
        for (size_t j = 0; j < chars.size(); ++j)
            runs[j] = wordGaps.ink->roomBeside((static_cast<double>(path[chars[j]].step) + 0.5) * wordGaps.columns);
        // The centre of each character's own run of ink; -1 where it shares it or stands for two.
        std::vector<double> centre(chars.size(), -1);
        for (size_t j = 0; j < chars.size(); ++j)
            if (runs[j].first >= 0 && !then[j] && (j == 0 || runs[j - 1].first != runs[j].first) &&
                (j + 1 == chars.size() || runs[j + 1].first != runs[j].first))
                centre[j] = runs[j].first + runs[j].ink / 2.0;
        // The pitch: the middle distance of the letters of a word, refined over the pairs it fits.
        std::vector<double> distance(chars.size(), -1);
        std::vector<int> close;
        for (size_t j = 1; j < chars.size(); ++j) {
            if (centre[j - 1] < 0 || centre[j] < 0)
                continue;
            distance[j] = centre[j] - centre[j - 1];
            if (!pairs[j].spaceWritten && pairs[j].gap >= 0 && pairs[j].gap < wordGaps.least)
                close.push_back(static_cast<int>(std::lround(distance[j] * 16)));
        }
        if (close.size() < kMonospacePairs)
            return;
        const double guess = middleOf(close) / 16.0;
        if (guess <= 0)
            return;
        const auto whole = [](double cellsApart) {
            const double n = std::round(cellsApart);
            return n >= 1 && std::abs(cellsApart - n) <= kMonospaceFit ? static_cast<int>(n) : 0;
        };
        double spanned = 0;
        int counted = 0;
        size_t measured = 0, fitting = 0;
        for (size_t j = 1; j < chars.size(); ++j) {
            if (distance[j] < 0)
                continue;
            ++measured;
            if (const int n = whole(distance[j] / guess)) {
                ++fitting;
                spanned += distance[j];
                counted += n;
            }
        }
        // A proportional line whose letters run together (a blurred serif face) leaves only a
        // monospace run of it measured.
        if (measured < kMonospacePairs || measured < kMonospaceMeasured * static_cast<double>(chars.size() - 1) ||
            fitting < kMonospaceShare * measured)
            return;
        pitch = spanned / counted;
        // A blank cell shows no ink: a character the model left out ("user@lab:~$" read without
        // its ~) or an underscore below the letters fills it.
        for (size_t j = 1; j < chars.size(); ++j) {
            const int n = distance[j] >= 0 ? whole(distance[j] / pitch) : 0;
            const int end = runs[j - 1].first + runs[j - 1].ink - 1;
            if (n == 1 || (n >= 2 && wordGaps.ink->widestGap(end, runs[j].first) >= kMonospaceBlankShare * pitch))
                cells[j] = n;
        }
    }
};

// ASCII letters whose small and capital forms differ by their height alone, and letters of the
// x-height and of the capitals' height that tell the line's two heights (WordGaps.h).
constexpr std::string_view kOneShapeLetters = "cosuvwxzCOSUVWXZ";
constexpr std::string_view kXHeightLetters = "aemnr";
constexpr std::string_view kCapitalHeightLetters = "ABDEFGHJKLMNPQRTY0123456789bdfhkl";

bool oneOf(std::string_view set, const std::string &key)
{
    return key.size() == 1 && set.find(key[0]) != std::string_view::npos;
}

// The case of each letter of one shape in both cases (c o s u v w x z) as its height shows it,
// where the model read the other one in a word whose letters all show that case ("coDE", "GNu",
// "$(HoME)", "JsoN", "SIzE"; "eXpreSSion"). Heights are measured up from the baseline against
// the line's own x-height and capitals (kCaseHeightShare, WordGaps.h); a small letter needs two
// others in its word and stands after the first, which a capital may open ("Sync", "Start").
// Words with digits keep their letters: a number's o is a 0. A 0 of the x-height in a word of
// small letters is their o ("s0 the", "t0"), where a digit stands as tall as the capitals.
void settleCaseByHeight(const WordGapRule &wordGaps, const std::vector<std::string> &keys,
                        const std::vector<Emission> &path, const std::vector<size_t> &chars,
                        std::vector<uint64_t> &charKeys)
{
    if (!wordGaps.ink)
        return;
    const auto key = [&](size_t j) -> const std::string & { return keys[charKeys[j]]; };
    std::vector<LineInk::Beside> runs(chars.size());
    for (size_t j = 0; j < chars.size(); ++j)
        runs[j] = wordGaps.ink->roomBeside((static_cast<double>(path[chars[j]].step) + 0.5) * wordGaps.columns);
    std::vector<int> heights(chars.size(), -1), small, tall;
    bool oneShape = false;
    for (size_t j = 0; j < chars.size(); ++j) {
        if (!oneOf(kOneShapeLetters, key(j)) && !oneOf(kXHeightLetters, key(j)) &&
            !oneOf(kCapitalHeightLetters, key(j)))
            continue;
        const bool own = (j == 0 || runs[j - 1].first != runs[j].first) &&
                         (j + 1 == chars.size() || runs[j + 1].first != runs[j].first);
        if (!own || runs[j].first < 0 || runs[j].ink > kLetterInk * wordGaps.ink->bandHeight())
            continue;
        heights[j] = runs[j].height;
        oneShape = oneShape || oneOf(kOneShapeLetters, key(j));
        if (oneOf(kXHeightLetters, key(j)))
            small.push_back(heights[j]);
        if (oneOf(kCapitalHeightLetters, key(j)))
            tall.push_back(heights[j]);
    }
    if (!oneShape || tall.size() < 2)
        return;
    const double capitals = middleOf(tall);
    const double xHeight = small.size() >= 2 ? middleOf(small) : kXHeightOfCapitals * capitals;
    if (capitals - xHeight < kCaseHeightShare * wordGaps.ink->bandHeight())
        return;
    // The case each letter shows: 1 a capital, -1 a small letter, 0 unknown or no letter.
    const double middle = (capitals + xHeight) / 2;
    std::vector<int> shown(chars.size(), 0);
    for (size_t j = 0; j < chars.size(); ++j) {
        const std::string &k = key(j);
        if (k.size() != 1 || !isLetter(static_cast<unsigned char>(k[0])))
            continue;
        if (!oneOf(kOneShapeLetters, k))
            shown[j] = isUpper(static_cast<unsigned char>(k[0])) ? 1 : -1;
        else if (heights[j] >= 0)
            shown[j] = heights[j] >= middle + 1 ? 1 : heights[j] <= middle - 1 ? -1 : 0;
    }
    const auto inWord = [&](size_t j) { return key(j).size() == 1 && isAlnum(static_cast<unsigned char>(key(j)[0])); };
    std::vector<uint64_t> settled = charKeys;
    for (size_t j = 0; j < chars.size(); ++j) {
        const std::string &k = key(j);
        // A 0 of the x-height is the o of a word of small letters ("s0 the", "t0").
        const bool smallZero = k == "0" && heights[j] >= 0 && heights[j] <= middle - 1;
        if (smallZero)
            shown[j] = -1;
        else if (!oneOf(kOneShapeLetters, k) || shown[j] == 0 ||
                 (shown[j] > 0) == isUpper(static_cast<unsigned char>(k[0])))
            continue;
        // The word: letters and digits the model wrote in a row, no space between them and no
        // word gap in the picture.
        const auto joined = [&](size_t m) {
            return chars[m] + 1 == chars[m + 1] && inWord(m) && inWord(m + 1) &&
                   wordGaps.between(path[chars[m]].step, path[chars[m + 1]].step) < wordGaps.least;
        };
        size_t first = j, last = j;
        while (first > 0 && joined(first - 1))
            --first;
        while (last + 1 < chars.size() && joined(last))
            ++last;
        bool agree = true;
        for (size_t m = first; m <= last; ++m)
            agree = agree && (m == j || (shown[m] == shown[j] && !isDigit(static_cast<unsigned char>(key(m)[0]))));
        const size_t others = last - first;
        if (!agree || others < (shown[j] > 0 || smallZero ? 1u : 2u) || (shown[j] < 0 && !smallZero && j == first))
            continue;
        const char other = smallZero      ? 'o'
                           : shown[j] > 0 ? static_cast<char>(k[0] - 'a' + 'A')
                                          : static_cast<char>(k[0] - 'A' + 'a');
        if (const uint64_t c = classOf(keys, std::string(1, other).c_str()))
            settled[j] = c;
    }
    charKeys = std::move(settled);
}

// The letter a ligature of f lost ("briefy", "refect", "offcial"), 0 when none: a typeset page
// sets fi, fl, ff, ffi and ffl as one joined shape, and the model may read it as its f or ff
// alone. The picture shows the f's run of ink standing on more stems than the f's written in it
// (LineInk::Beside's stems: one for an f), with no other character written in the run. The lost
// letter is the likeliest i, l or f over the f's steps and the blank steps after them, where the
// model gives it the second place: its chance is 1 - the product of (1 - its score) over those
// steps, kLigatureLetterChance or more. The f's first step, where the letter before it still
// scores, does not count, and an f counts only away from the f's own steps and the step after
// them. A ligature whose letter the model wrote beside the run (an i, l or f next) lost none.
uint64_t lostLigatureLetter(const WordGapRule &wordGaps, const std::vector<std::string> &keys,
                            const std::vector<Emission> &path, const std::vector<size_t> &chars, size_t j,
                            const float *values, uint64_t classes)
{
    const size_t i = chars[j];
    if (!wordGaps.ink || keys[path[i].key] != "f" || i + 1 >= path.size())
        return 0;
    const auto runAt = [&](uint64_t step) {
        return wordGaps.ink->roomBeside((static_cast<double>(step) + 0.5) * wordGaps.columns);
    };
    const LineInk::Beside run = runAt(path[i].step);
    if (run.first < 0 || runAt(path[i + 1].step).first == run.first)
        return 0;
    if (j + 1 < chars.size() && oneOf("ilf", keys[path[chars[j + 1]].key]))
        return 0;
    int written = 1;
    for (size_t m = j; m > 0 && runAt(path[chars[m - 1]].last).first == run.first; --m) {
        if (keys[path[chars[m - 1]].key] != "f")
            return 0;
        ++written;
    }
    if (run.stems <= written)
        return 0;
    uint64_t lost = 0;
    double least = 1.0 - kLigatureLetterChance;
    for (const char *letter : {"i", "l", "f"}) {
        const uint64_t c = classOf(keys, letter);
        if (c == 0 || c >= classes)
            continue;
        const bool f = c == path[i].key;
        double missed = 1.0;
        for (uint64_t t = f ? path[i].last + 2 : path[i].step + 1; t < path[i + 1].step; ++t)
            missed = missedBy(missed, values[t * classes + c]);
        if (missed <= least) {
            least = missed;
            lost = c;
        }
    }
    return lost;
}

}  // namespace

TextLine decodeCtc(const std::vector<float> &values, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys)
{
    return decodeCtc(values.data(), values.size(), steps, classes, keys);
}

TextLine decodeCtc(const float *values, size_t count, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys)
{
    TextLine line;
    for (const Emission &e : greedyPath(values, count, steps, classes, keys.size(), 0)) {
        line.text += keys[e.key];
        line.charScores.push_back(e.score);
    }
    return line;
}

TextLine decodeCtcSpaced(const float *values, size_t count, uint64_t steps, uint64_t classes,
                         const std::vector<std::string> &keys, const LineInk *ink)
{
    const uint64_t space = !keys.empty() && keys.back() == " " ? keys.size() - 1 : 0;
    const std::vector<Emission> path = greedyPath(values, count, steps, classes, keys.size(), space);
    const WordGapRule wordGaps(ink, path, steps, space);
    // The characters of the path, and the pairs they make: pairs[j] lies before chars[j].
    std::vector<size_t> chars;
    for (size_t i = 0; i < path.size(); ++i)
        if (space == 0 || path[i].key != space)
            chars.push_back(i);
    // Full-width marks in a line without CJK text are its ASCII marks read wide.
    const bool cjkLine = std::any_of(path.begin(), path.end(), [&](const Emission &e) {
        return !spacedKey(keys[e.key]) && !fullWidthMark(keys[e.key]);
    });
    // What each character is: the model's reading, but a vertical bar where it read one as a 1, l
    // or I (the list searched for the bar only then), and the case its height shows.
    // A character the picture shows two of, or an O that is "()", writes the key in then after it.
    // A ligature read as its f writes the letter it lost after the f, and that letter is not
    // written again from the steps after it.
    std::vector<uint64_t> charKeys, then(chars.size(), 0);
    std::vector<bool> ligature(chars.size(), false);
    for (size_t j = 0; j < chars.size(); ++j) {
        const size_t i = chars[j];
        uint64_t key = path[i].key;
        if (barBelowBaseline(wordGaps, keys[key], path[i].step))
            if (const uint64_t bar = classOf(keys, "|"))
                key = bar;
        if (keys[key] == "/" && twoSlashes(wordGaps, path, i))
            then[j] = key;
        const bool afterLetter = j > 0 && chars[j - 1] + 1 == i && latinLetter(keys[path[chars[j - 1]].key]) &&
                                 !std::isdigit(static_cast<unsigned char>(keys[path[chars[j - 1]].key][0]));
        if ((keys[key] == "O" || keys[key] == "o" || keys[key] == "0") && afterLetter &&
            emptyParentheses(wordGaps, path, i, j + 1 < chars.size() ? chars[j + 1] : path.size())) {
            const uint64_t open = classOf(keys, "("), close = classOf(keys, ")");
            if (open && close) {
                key = open;
                then[j] = close;
            }
        }
        if (const uint64_t lost = lostLigatureLetter(wordGaps, keys, path, chars, j, values, classes)) {
            then[j] = lost;
            ligature[j] = true;
        }
        charKeys.push_back(key);
    }
    settleCaseByHeight(wordGaps, keys, path, chars, charKeys);
    const auto lastKey = [&](size_t j) { return then[j] ? then[j] : charKeys[j]; };
    std::vector<Pair> pairs(chars.size());
    for (size_t j = 1; j < chars.size(); ++j) {
        Pair &pair = pairs[j];
        if (wordGaps.ink)
            pair.gap = wordGaps.between(path[chars[j - 1]].step, path[chars[j]].step);
        for (size_t i = chars[j - 1] + 1; i < chars[j]; ++i) {
            pair.spaceWritten = true;
            pair.spaceScore = std::max(pair.spaceScore, path[i].score);
            if (wordGaps.ink)
                pair.spaceRoom = std::max(pair.spaceRoom, wordGaps.around(path[i].step));
        }
    }
    const MonospaceGrid grid(wordGaps, path, chars, then, pairs, cjkLine);
    TextLine line;
    auto write = [&](uint64_t key, float score) {
        line.text += keys[key];
        line.charScores.push_back(score);
    };
    auto writeChar = [&](size_t j) {
        write(charKeys[j], path[chars[j]].score);
        if (then[j])
            write(then[j], path[chars[j]].score);
    };
    for (size_t j = 0; j < chars.size(); ++j) {
        const Emission &entry = path[chars[j]];
        const Gap &gap = entry.before;
        const Pair &pair = pairs[j];
        const uint64_t a = j > 0 ? lastKey(j - 1) : 0;
        const uint64_t b = charKeys[j];
        const size_t written = line.text.size();
        // Two characters of a spaced script, where the list has a space to write: never
        // beside a CJK character or a full-width mark, never before the line's first
        // character or after its last.
        const bool spacedPair = j > 0 && spacedKey(keys[a]) && spacedKey(keys[b]);
        // An underscore joins the words of a name; it lies below the band where gaps are
        // measured, and the room above it looks like a space's ("report _2026.pdf").
        // A colon after a CJK character is the full-width one read narrow: its cell holds the room
        // after it ("下载地址：https").
        const bool cjkColon = j >= 2 && keys[a] == ":" && !spacedKey(keys[lastKey(j - 2)]);
        const bool wordsApart = spacedPair && space > 0 && keys[a] != "_" && keys[b] != "_" && !cjkColon;
        // A CJK character beside a Latin letter or digit, or a quote or dash: a space where the
        // picture shows a word gap.
        const bool edgeMark = j > 0 && (cjkEdgeMark(keys[a]) || cjkEdgeMark(keys[b]));
        const auto latinSide = [&](uint64_t key) { return latinLetter(keys[key]) || cjkEdgeMark(keys[key]); };
        const bool cjkEdge =
            j > 0 && space > 0 && ((cjkKey(keys[a]) && latinSide(b)) || (latinSide(a) && cjkKey(keys[b])));
        // The room the space would stand in, against the run's letter spacing.
        const int room = pair.spaceWritten            ? pair.spaceRoom
                         : !gap.empty && wordGaps.ink ? wordGaps.around(gap.spacePeak)
                                                      : pair.gap;
        const double runBound = runLeast(pairs, j, wordGaps.least);
        // A mark beside another (an ellipsis, "e.g.,") tells nothing of a token.
        const bool markFirst = j > 0 && joiningMark(keys[a]) && !(j >= 2 && joiningMark(keys[lastKey(j - 2)]));
        const bool markSecond =
            j > 0 && joiningMark(keys[b]) && !(j + 1 < chars.size() && joiningMark(keys[charKeys[j + 1]]));
        const bool runRoom = (room < 0 || room >= (pair.spaceWritten ? kWrittenRunShare : 1.0) * runBound) &&
                             (!markFirst || markSideRoom(wordGaps, path[chars[j - 1]].step, entry.step, true, keys[a],
                                                         pair.spaceWritten)) &&
                             (!markSecond || markSideRoom(wordGaps, path[chars[j - 1]].step, entry.step, false, keys[b],
                                                          pair.spaceWritten));
        // In a monospace line the cells between the two tell whether a blank stands there, unless
        // the gap holds a character the model dropped, which takes a cell of its own. Its
        // full-width marks are ASCII ones read wide.
        const auto latinOrMark = [&](uint64_t key) { return spacedKey(keys[key]) || fullWidthMark(keys[key]); };
        const bool monospacePair =
            j > 0 && latinOrMark(a) && latinOrMark(b) && space > 0 && keys[a] != "_" && keys[b] != "_" && !cjkColon;
        const Runner *dropped = gap.empty ? nullptr : gap.likeliest();
        if (monospacePair && grid.cells[j] > 0 &&
            !(dropped && 1.0 - dropped->missed >= kRecoveredCharacterChance && spacedKey(keys[dropped->key]))) {
            if (grid.cells[j] >= 2)
                write(space, pair.spaceWritten ? pair.spaceScore
                             : !gap.empty      ? std::max(gap.spaceChance(), entry.spaceBeside)
                                               : std::min(path[chars[j - 1]].score, entry.score));
            writeChar(j);
            continue;
        }
        if (pair.spaceWritten) {
            // Between a Latin word and a CJK one the picture may show a space; between two
            // CJK characters, or beside a full-width mark, it has none.
            if ((wordsApart || (j > 0 && !(cjkLine && (fullWidthMark(keys[a]) || fullWidthMark(keys[b]))) &&
                                !cjkColon && (spacedKey(keys[a]) || spacedKey(keys[b])) && space > 0)) &&
                runRoom)
                write(space, pair.spaceScore);
            writeChar(j);
            continue;
        }
        // Two words that the model set in neighbouring steps leave no blank step for the
        // space; it then shows only as a runner-up beside one of the two letters.
        if (wordsApart && runRoom && gap.empty && entry.spaceBeside >= kAdjacentSpaceChance)
            write(space, entry.spaceBeside);
        if (spacedPair && !gap.empty) {
            // A character the blank outscored in every step of the gap; a letter that the
            // entry on either side already is counts only away from that entry's own steps.
            const Runner *weak = gap.likeliest();
            if (weak && ((ligature[j - 1] && chars[j - 1] + 1 == chars[j]) ||
                         1.0 - weak->missed < kRecoveredCharacterChance || !spacedKey(keys[weak->key]) ||
                         (weak->key == a && weak->peak == gap.first) || (weak->key == b && weak->peak == gap.last)))
                weak = nullptr;
            const bool spaced = wordsApart && runRoom && gap.spaceChance() >= kRecoveredSpaceChance;
            const bool spaceFirst = spaced && (!weak || gap.spacePeak <= weak->peak);
            if (spaceFirst)
                write(space, gap.spaceChance());
            if (weak)
                write(weak->key, static_cast<float>(1.0 - weak->missed));
            if (spaced && !spaceFirst)
                write(space, gap.spaceChance());
        }
        // A gap as wide as a word space that the model gave to the blank alone.
        // At a CJK edge the gap is measured where the two characters' ink ends, beside a quote
        // too: its share of the band allows for the room a monospace cell gives it.
        if (wordGaps.ink && line.text.size() == written &&
            (cjkEdge ? wordGaps.reaching(path[chars[j - 1]].step, entry.step) >=
                           std::max((edgeMark ? kCjkMarkGapShare : kCjkEdgeGapShare) * wordGaps.ink->bandHeight(),
                                    runLeast(pairs, j, wordGaps.least))
                     : wordsApart && !thinMark(keys[a]) && !thinMark(keys[b]) &&
                           pair.gap >= std::max(wordGaps.least, runLeast(pairs, j, wordGaps.least))))
            write(space, std::min(path[chars[j - 1]].score, entry.score));
        writeChar(j);
    }
    return line;
}

TextLine CrnnNet::getTextLine(const cv::Mat &image) const
{
    if (image.empty() || image.rows <= 0)
        return TextLine();
    const float scale = static_cast<float>(dstHeight_) / static_cast<float>(image.rows);
    const int width = static_cast<int>(static_cast<float>(image.cols) * scale * kInputStretch);
    if (width <= 0)
        return TextLine();
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, dstHeight_), 0, 0, cv::INTER_LINEAR);
    // Room of the background after the line's end: at the picture's edge the model loses a
    // final full stop, or reads it as a comma. (The same room before the line's start changed
    // the readings of lines that begin with an icon, and made none better.)
    const cv::Scalar background = edgeBackground(resized);
    if (!inkAtEnd(resized, background))
        cv::copyMakeBorder(resized, resized, 0, 0, 0, kEndRoom, cv::BORDER_CONSTANT, background);
    // The noise and JPEG ringing of a scan, enlarged to the model's height, look like ink to
    // it: they fill the gaps between words and thin letters, which it then gives the blank. A
    // light blur at its own scale takes them out and leaves sharp text as it reads it
    // (bench/english/NOTES.md has what else was tried).
    const LineInk ink(resized);
    cv::GaussianBlur(resized, resized, cv::Size(0, 0), kInputSmoothing);
    const PlanarBuffer input = toPlanarNormalized(resized, meanValues_, normValues_);
    const ModelOutput output = session_.run(input, {1, resized.channels(), resized.rows, resized.cols});
    if (output.shape.size() < 3 || output.shape[1] < 0 || output.shape[2] < 0)
        throw std::runtime_error("recognition model returned an unexpected shape");
    TextLine line = decodeCtcSpaced(output.data(), output.size(), static_cast<uint64_t>(output.shape[1]),
                                    static_cast<uint64_t>(output.shape[2]), keys_, &ink);
    const LineScores scores{output.data(), static_cast<uint64_t>(output.shape[1]),
                            static_cast<uint64_t>(output.shape[2]), &lookalikes_};
    settleConfusables(line.text, line.charScores, &scores);
    spaceAtPunctuation(line.text, line.charScores);
    return line;
}

std::vector<TextLine> CrnnNet::recognizeLines(const std::vector<cv::Mat> &images) const
{
    std::vector<TextLine> lines(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        lines[i] = getTextLine(images[i]);
        lines[i].time = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    return lines;
}
