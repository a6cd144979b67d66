#pragma once
#include <vector>

#include "engine/OcrBlock.h"
#include "layout/Nbbox.h"

// The blocks a layout strategy works on, borrowed from the caller's list (valid while that
// list is neither resized nor reallocated).
struct LinePreprocessResult {
    // Blocks with text and a four-corner box, ordered by the top of their box.
    std::vector<OcrBlock *> tbs;
    // nbboxes[i] is the layout box of tbs[i].
    std::vector<Nbbox> nbboxes;
    // Blocks with text whose box does not hold exactly eight values (e.g. an AI service
    // reply). They have no position, so the strategies place them after the laid-out
    // blocks, in input order, each ending in a line break.
    std::vector<OcrBlock *> boxless;
};

// True when the block carries the eight corner values the layout reads.
inline bool hasCornerBox(const OcrBlock &block)
{
    return block.box.size() == 8;
}

// Keeps the blocks with text, measures the page's dominant text angle (median of the
// blocks' angles), computes every box in a frame turned back by that angle and orders the
// blocks by their top edge (stable).
LinePreprocessResult linePreprocessing(std::vector<OcrBlock> &blocks);

// Layout boxes of the blocks (each with eight box values) after turning by -angle radians.
std::vector<Nbbox> computeNbboxes(const std::vector<OcrBlock *> &tbs, double angle);

// Angle of a block's longer side in radians, folded into [-87 deg, 93 deg).
double blockAngle(const OcrBlock &block);
