#pragma once
#include <vector>

#include "engine/OcrBlock.h"
#include "layout/Nbbox.h"

struct BlockBox {
    OcrBlock *tb = nullptr;
    Nbbox bbox;
};

// Groups blocks standing side by side at about the same height into text lines: lines
// ordered by the top of their first block, each line left to right. Also sets every
// block's end: " " across a wide gap, else the joining rule, and "\n" after a line.
std::vector<std::vector<BlockBox>> groupLines(std::vector<BlockBox> records);

// One block for a whole line: texts joined with two spaces per line height of gap, the
// upright box around all, the mean score, end "\n". The line's blocks carry eight box values.
OcrBlock mergeLine(const std::vector<BlockBox> &line);

// Indents every block by two spaces per line height its left edge lies right of the
// leftmost one, and moves its left edge there. Blocks without eight box values are left
// alone.
void applyIndentation(std::vector<OcrBlock> &blocks);

// Upper bound of two-space steps inserted for a gap inside a line or for an indentation,
// far beyond any real page; it keeps a degenerate line height from producing huge texts.
constexpr int kMaxSpaceSteps = 1024;
