#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/OcrBlock.h"
#include "layout/Nbbox.h"

struct FineSortParams {
    // Vertical passes need an x overlap of (1 - verticalRelax) x the pass threshold; the
    // cross-check shrinks boxes by min(0.2, verticalRelax).
    double verticalRelax = 0.3;
    // A vertical pass without its own gap allows verticalGapFactor x the mean line height.
    double verticalGapFactor = 0.1;
    // A horizontal pass without its own gap allows horizontalGapFactor x the mean character width.
    double horizontalGapFactor = 10.0;
    // Tolerance factor of the line-pitch test.
    double pitchTolerance = 0.15;
    bool usePitch = true;
    // When false the region is mirrored horizontally before ordering.
    bool leftToRight = true;
};

struct FineSortItem {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double height = 0.0;
    double baseline = 0.0;
    std::string text;
    OcrBlock *tb = nullptr;
    int next = -1;
    int prev = -1;
};

// Puts the blocks of one region into reading order by linking each block to the one that
// should follow it, in passes from strict (blocks one line pitch apart) to loose, and then
// walking the chains.
class FineSort {
public:
    // Every block of the region once, in reading order. A block missing from nbMap throws
    // std::out_of_range.
    static std::vector<OcrBlock *> sortRegion(const std::vector<OcrBlock *> &region,
                                              const std::unordered_map<OcrBlock *, Nbbox> &nbMap,
                                              const FineSortParams &params);
};

std::vector<FineSortItem> makeFineSortItems(const std::vector<OcrBlock *> &region,
                                            const std::unordered_map<OcrBlock *, Nbbox> &nbMap);

// Overlap of [a0, a1] and [b0, b1] relative to the longer one: positive when they overlap,
// 0 when they touch, negative (the scaled distance) when they are apart.
double overlapRatio(double a0, double a1, double b0, double b1);

// Negative when item j reads before item t: on one line (heights overlapping by more than
// half the lower one) the left one, otherwise the upper one.
double comparePosition(const FineSortItem &j, const FineSortItem &t);
