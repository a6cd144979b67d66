#pragma once
#include <string>
#include <vector>

// One recognised text line. Blocks from the engine always carry eight box values
// (top-left, top-right, bottom-right, bottom-left; y grows downwards); blocks made by
// other producers (e.g. an AI service reply) may carry none, so readers check the size.
struct OcrBlock {
    std::string text;
    float score = 0.0f;
    std::vector<int> box;
    int angle = 0;
    float angleScore = 0.0f;
    std::string end = "\n";
};
