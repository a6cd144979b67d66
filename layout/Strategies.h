#pragma once
#include <vector>

#include "engine/OcrBlock.h"

// The seven layout strategies behind applyLayout. Each replaces the list by its blocks with
// text in reading order with their separators set; blocks with text but no four-corner box
// follow at the end, in input order, each ending in a line break.
void strategyMultiPara(std::vector<OcrBlock> &blocks);
void strategyMultiLine(std::vector<OcrBlock> &blocks);
void strategyMultiNone(std::vector<OcrBlock> &blocks);
void strategySinglePara(std::vector<OcrBlock> &blocks);
void strategySingleLine(std::vector<OcrBlock> &blocks);
void strategySingleNone(std::vector<OcrBlock> &blocks);
// One block per text line, keeping the page's horizontal gaps and indentation as spaces.
void strategySingleCode(std::vector<OcrBlock> &blocks);

// Replaces blocks by the blocks of ordered (moved, in that order) followed by the blocks of
// boxless, each of which gets the end "\n". Both lists point into blocks.
void moveIntoOrder(std::vector<OcrBlock> &blocks, const std::vector<OcrBlock *> &ordered,
                   const std::vector<OcrBlock *> &boxless);
