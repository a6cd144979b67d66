#pragma once
#include <string>
#include <vector>

#include "engine/OcrBlock.h"
#include "layout/LayoutStrategies.h"

// Puts a recognised block list into reading order and sets every block's end, in place,
// following the strategy key: "multi_para", "multi_line", "multi_none", "single_para",
// "single_line", "single_none" or "single_code" (byte for byte; any other key logs a
// warning and uses "multi_para"). Blocks with empty text are dropped; blocks with text but
// without a four-corner box are kept after the others, in input order, each ending in "\n".
// Writes step traces prefixed "[layout] " to standard error. An exception of a strategy is
// logged and passed on; the list then still holds all its blocks.
void applyLayout(std::vector<OcrBlock> &blocks, const std::string &strategy);
