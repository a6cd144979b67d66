#pragma once
#include <string>
#include <vector>

#include "engine/OcrBlock.h"

// An upright block with corners top-left, top-right, bottom-right, bottom-left.
inline OcrBlock blk(const std::string &text, int x0, int y0, int x1, int y1)
{
    OcrBlock b;
    b.text = text;
    b.score = 0.9f;
    b.box = {x0, y0, x1, y0, x1, y1, x0, y1};
    b.angle = 0;
    b.angleScore = 1.0f;
    b.end = "\n";
    return b;
}

// The full text as the rest of the program assembles it: each text followed by its end.
inline std::string joinedText(const std::vector<OcrBlock> &blocks)
{
    std::string out;
    for (const OcrBlock &b : blocks)
        out += b.text + b.end;
    return out;
}

inline std::vector<std::string> textsOf(const std::vector<OcrBlock> &blocks)
{
    std::vector<std::string> out;
    for (const OcrBlock &b : blocks)
        out.push_back(b.text);
    return out;
}

inline std::vector<std::string> endsOf(const std::vector<OcrBlock> &blocks)
{
    std::vector<std::string> out;
    for (const OcrBlock &b : blocks)
        out.push_back(b.end);
    return out;
}

inline const std::vector<std::string> &allLayoutKeys()
{
    static const std::vector<std::string> keys = {"multi_para",  "multi_line",  "multi_none", "single_para",
                                                  "single_line", "single_none", "single_code"};
    return keys;
}
