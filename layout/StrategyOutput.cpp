/*
 * Builds the new list by moving the ordered blocks, then the boxless ones ending in "\n", and
 * swaps it into blocks.
 */
#include <utility>

#include "layout/Strategies.h"

void moveIntoOrder(std::vector<OcrBlock> &blocks, const std::vector<OcrBlock *> &ordered,
                   const std::vector<OcrBlock *> &boxless)
{
    std::vector<OcrBlock> out;
    out.reserve(ordered.size() + boxless.size());
    for (OcrBlock *b : ordered)
        out.push_back(std::move(*b));
    for (OcrBlock *b : boxless) {
        out.push_back(std::move(*b));
        out.back().end = "\n";
    }
    blocks.swap(out);
}
