/*
 * Builds the automation's JSON replies as compact strings, with text escaped by jsonEscape. The
 * list reply streams each block in order with its index, text, eight box values and score, under
 * the classic locale so numbers keep a decimal point.
 */
#include "documents/TiptraceJson.h"

#include "documents/ResultJson.h"

#include <iomanip>
#include <locale>
#include <sstream>

std::string tiptraceResultJson(bool success, const std::string &data, const std::string &message)
{
    return std::string("{\"success\":") + (success ? "true" : "false") + ",\"data\":\"" + jsonEscape(data) +
           "\",\"message\":\"" + jsonEscape(message) + "\"}";
}

std::string tiptraceListJson(const std::vector<OcrBlock> &blocks, int originX, int originY, ListScore score)
{
    std::ostringstream out;
    // The classic locale: a decimal comma must not reach the JSON.
    out.imbue(std::locale::classic());
    // Only the scores are written as floating point.
    if (score == ListScore::TwoDecimals)
        out << std::fixed << std::setprecision(2);
    out << "{\"success\":true,\"data\":[";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const OcrBlock &block = blocks[i];
        if (i > 0)
            out << ',';
        out << "{\"index\":" << i << ",\"text\":\"" << jsonEscape(block.text) << "\",\"box\":[";
        // Even positions are x values and get originX, odd ones are y values and get originY; a
        // four-value box {10,20,30,40} at origin (100,5) gives 110,25,130,45,0,0,0,0.
        for (size_t k = 0; k < 8; ++k)
            out << (k ? "," : "") << (k < block.box.size() ? block.box[k] + (k % 2 == 0 ? originX : originY) : 0);
        out << "],\"score\":" << block.score << '}';
    }
    out << "],\"message\":\"识别完成\"}";
    return out.str();
}
