#pragma once
#include "engine/OcrBlock.h"

#include <string>
#include <vector>

// The one way a block list becomes one text. Header-only, like the block itself, so the
// writers and front ends that read blocks need nothing linked from the engine.
enum class BlockSeparator {
    Ends,      // each text followed by its block's end, as recognised or as layout set it
    NewLines,  // the texts with "\n" between them, whatever their ends say
};

// skipEmpty: a block without text adds nothing, not even its end or a separator.
inline std::string joinBlockText(const std::vector<OcrBlock> &blocks, BlockSeparator separator, bool skipEmpty)
{
    std::string text;
    bool first = true;
    for (const OcrBlock &block : blocks) {
        if (skipEmpty && block.text.empty())
            continue;
        if (separator == BlockSeparator::NewLines && !first)
            text += '\n';
        text += block.text;
        if (separator == BlockSeparator::Ends)
            text += block.end;
        first = false;
    }
    return text;
}
