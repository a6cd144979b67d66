/*
 * Orders the blocks of a single-column page by grouping them into lines, and writes their
 * separators. groupLines sorts the boxed blocks left to right and gathers each line greedily from
 * its leftmost unclaimed block. It writes separators inside each line and a line break after it,
 * then sorts the lines by top. strategySingleLine and strategySingleNone keep the blocks and
 * differ only in what ends a line. strategySingleCode merges each line into one block and indents
 * lines by their left offset.
 */
#include "layout/SingleColumn.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "layout/JoinRule.h"
#include "layout/LinePreprocess.h"
#include "layout/Strategies.h"

namespace {

double recordHeight(const BlockBox &b)
{
    return b.bbox.y1 - b.bbox.y0;
}

// Relies on tbs and nbboxes being parallel by index.
std::vector<BlockBox> makeRecords(const LinePreprocessResult &pp)
{
    std::vector<BlockBox> records;
    records.reserve(pp.tbs.size());
    for (size_t i = 0; i < pp.tbs.size(); ++i)
        records.push_back({pp.tbs[i], pp.nbboxes[i]});
    return records;
}

std::vector<OcrBlock *> lineOrder(const std::vector<std::vector<BlockBox>> &lines, size_t count)
{
    std::vector<OcrBlock *> ordered;
    ordered.reserve(count);
    for (const auto &line : lines) {
        for (const BlockBox &record : line)
            ordered.push_back(record.tb);
    }
    return ordered;
}

// Nearest whole number of steps for value / step, halves away from zero; 0 when it is
// negative or not finite, and at most kMaxSpaceSteps.
int boundedSteps(double value, double step)
{
    const double q = value / step;
    if (!std::isfinite(q) || q < 0.0)
        return 0;
    const double k = std::round(q);
    return k > kMaxSpaceSteps ? kMaxSpaceSteps : static_cast<int>(k);
}

}  // namespace

std::vector<std::vector<BlockBox>> groupLines(std::vector<BlockBox> records)
{
    // Sorting by left edge makes the first untaken record the leftmost of its line, so each line
    // grows rightwards.
    std::stable_sort(records.begin(), records.end(),
                     [](const BlockBox &a, const BlockBox &b) { return a.bbox.x0 < b.bbox.x0; });

    std::vector<std::vector<BlockBox>> lines;
    std::vector<char> taken(records.size(), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        if (taken[i])
            continue;
        taken[i] = 1;
        const BlockBox &first = records[i];
        const double y0L = first.bbox.y0;
        const double y1L = first.bbox.y1;
        const double h = y1L - y0L;
        double right = first.bbox.x1;
        std::vector<BlockBox> line{first};
        for (size_t j = i + 1; j < records.size(); ++j) {
            if (taken[j])
                continue;
            const BlockBox &b = records[j];
            const double hj = recordHeight(b);
            // A record joins when it starts at most one height h left of the line's right end and
            // stays within half h of the first record's band. Its height must also differ by at
            // most half the smaller height. Example: first spans y 100..120 with right 300, so a
            // record at x0 290 spanning y 102..120 joins.
            if (b.bbox.x0 >= right - h && b.bbox.y0 >= y0L - 0.5 * h && b.bbox.y1 <= y1L + 0.5 * h &&
                std::fabs(h - hj) <= 0.5 * std::min(h, hj)) {
                line.push_back(b);
                taken[j] = 1;
                // right follows the last record joined, and h stays the first record's height.
                right = b.bbox.x1;
            }
        }

        for (size_t k = 0; k + 1 < line.size(); ++k) {
            const BlockBox &a = line[k];
            const BlockBox &c = line[k + 1];
            const double gap = c.bbox.x0 - a.bbox.x1;
            if (gap > 0.75 * (recordHeight(a) + recordHeight(c)))
                a.tb->end = " ";
            else
                a.tb->end = joinSeparator(utf8LastCodepoint(a.tb->text), utf8FirstCodepoint(c.tb->text));
        }
        line.back().tb->end = "\n";
        lines.push_back(std::move(line));
    }

    // Stable, so lines with equal tops keep the order in which they were found.
    std::stable_sort(lines.begin(), lines.end(), [](const std::vector<BlockBox> &a, const std::vector<BlockBox> &b) {
        return a.front().bbox.y0 < b.front().bbox.y0;
    });
    return lines;
}

// Requires a non-empty line whose blocks have at least eight box values. All fields except text,
// box, score and end come from the first block.
OcrBlock mergeLine(const std::vector<BlockBox> &line)
{
    OcrBlock merged = *line.front().tb;
    double box[8];
    for (int i = 0; i < 8; ++i)
        box[i] = merged.box[static_cast<size_t>(i)];
    double H = box[7] - box[1];
    double right = box[2];
    double scoreSum = merged.score;

    for (size_t n = 1; n < line.size(); ++n) {
        const OcrBlock &b = *line[n].tb;
        const std::vector<int> &bb = b.box;
        H = (H + (double(bb[7]) - double(bb[1]))) / 2.0;
        // The gap becomes spaces, two per step of the running height. With right 200, next left
        // 245 and H 20, 45/20 = 2.25 rounds to 2, giving four spaces. Blocks that overlap get
        // none.
        const int k = double(bb[0]) > right ? boundedSteps(double(bb[0]) - right, H) : 0;
        merged.text.append(static_cast<size_t>(2 * k), ' ');
        merged.text += b.text;

        // The box grows to the union of both boxes, stored as top-left, top-right, bottom-right
        // and bottom-left x,y pairs.
        const double left = std::min({box[0], box[6], double(bb[0]), double(bb[6])});
        const double top = std::min({box[1], box[3], double(bb[1]), double(bb[3])});
        const double newRight = std::max({box[2], box[4], double(bb[2]), double(bb[4])});
        const double bottom = std::max({box[5], box[7], double(bb[5]), double(bb[7])});
        box[0] = left;
        box[1] = top;
        box[2] = newRight;
        box[3] = top;
        box[4] = newRight;
        box[5] = bottom;
        box[6] = left;
        box[7] = bottom;
        right = newRight;
        scoreSum += b.score;
    }

    merged.score = static_cast<float>(scoreSum / static_cast<double>(line.size()));
    merged.end = "\n";
    // Every value is one of the line's own int coordinates, so the conversion is exact.
    for (int i = 0; i < 8; ++i)
        merged.box[static_cast<size_t>(i)] = static_cast<int>(box[i]);
    return merged;
}

// Blocks without a corner box are left alone and count toward neither minL, maxL nor H.
void applyIndentation(std::vector<OcrBlock> &blocks)
{
    double minL = std::numeric_limits<double>::infinity();
    double maxL = -std::numeric_limits<double>::infinity();
    double sumH = 0.0;
    size_t count = 0;
    for (const OcrBlock &b : blocks) {
        if (!hasCornerBox(b))
            continue;
        minL = std::min(minL, double(b.box[0]));
        maxL = std::max(maxL, double(b.box[0]));
        sumH += double(b.box[7]) - double(b.box[1]);
        ++count;
    }
    if (count == 0)
        return;
    const double H = sumH / static_cast<double>(count);
    // Without a positive line height there is no indentation step to count in.
    const bool stepsUsable = std::isfinite(H) && H > 0.0;

    for (OcrBlock &b : blocks) {
        if (!hasCornerBox(b))
            continue;
        int level = 0;
        if (stepsUsable) {
            // Stops are minL + k*H below maxL; count those below the block's left edge plus
            // half a step, arithmetically rather than by walking the stops.
            const double limit = std::min(maxL, double(b.box[0]) + H / 2.0);
            // Example: minL 100, H 20, left 141 and maxL 160 give limit 151 and q 2.55. Stops 100,
            // 120 and 140 lie below the limit, so n is 3 and level is 2, giving four spaces. A
            // block at minL gets q 0.5, n 1 and level 0.
            const double q = (limit - minL) / H;
            long long n = 0;
            if (q > 0.0) {
                if (q > kMaxSpaceSteps + 1.0) {
                    n = kMaxSpaceSteps + 1;
                } else {
                    // ceil(q) can be one off where a stop meets the limit after rounding;
                    // settle that against the stops themselves.
                    n = static_cast<long long>(std::ceil(q));
                    if (n > 0 && !(minL + double(n - 1) * H < limit))
                        --n;
                    else if (minL + double(n) * H < limit)
                        ++n;
                }
            }
            level = static_cast<int>(std::max(0LL, std::min<long long>(n - 1, kMaxSpaceSteps)));
        }
        b.text.insert(0, static_cast<size_t>(2 * level), ' ');
        // Every counted block now has minL as its left edge, and the indent is carried by the
        // leading spaces.
        b.box[0] = static_cast<int>(minL);
        b.box[6] = static_cast<int>(minL);
    }
}

void strategySingleLine(std::vector<OcrBlock> &blocks)
{
    LinePreprocessResult pp = linePreprocessing(blocks);
    const auto lines = groupLines(makeRecords(pp));
    moveIntoOrder(blocks, lineOrder(lines, pp.tbs.size()), pp.boxless);
}

void strategySingleNone(std::vector<OcrBlock> &blocks)
{
    LinePreprocessResult pp = linePreprocessing(blocks);
    const auto lines = groupLines(makeRecords(pp));
    const std::vector<OcrBlock *> ordered = lineOrder(lines, pp.tbs.size());
    // Line breaks between lines become the joining rule; gaps inside lines stay as set.
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        // Only line ends change, and blanks or joins inside a line stay. The last block keeps its
        // line break.
        if (ordered[i]->end == "\n")
            ordered[i]->end =
                joinSeparator(utf8LastCodepoint(ordered[i]->text), utf8FirstCodepoint(ordered[i + 1]->text));
    }
    moveIntoOrder(blocks, ordered, pp.boxless);
}

void strategySingleCode(std::vector<OcrBlock> &blocks)
{
    LinePreprocessResult pp = linePreprocessing(blocks);
    const auto lines = groupLines(makeRecords(pp));
    std::vector<OcrBlock> merged;
    merged.reserve(lines.size() + pp.boxless.size());
    for (const auto &line : lines)
        merged.push_back(mergeLine(line));
    applyIndentation(merged);
    // Boxless blocks are moved out while blocks still holds them, and each ends its own line after
    // the merged lines. The swap comes last, so the pointers in pp.boxless stay valid through this
    // loop.
    for (OcrBlock *b : pp.boxless) {
        merged.push_back(std::move(*b));
        merged.back().end = "\n";
    }
    blocks.swap(merged);
}
