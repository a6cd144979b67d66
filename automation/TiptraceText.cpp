/*
 * Pure geometry and matching for text clicks. Block texts are compared after ASCII-only
 * lower-casing, and byte offsets of a match become UTF-8 character indices. charSpanPoint then
 * interpolates along the box's top and bottom edges to place the point on the matched characters.
 * Location names resolve through a small table of English and Chinese names.
 */
#include "automation/TiptraceText.h"

#include "engine/Utf8Decoder.h"

#include <string>

namespace {

struct LocationName {
    const char *english;
    const char *chinese;
    ClickLocation location;
};

const LocationName kLocations[] = {
    {"center", "中心", ClickLocation::Center},           {"topleft", "左上", ClickLocation::TopLeft},
    {"topright", "右上", ClickLocation::TopRight},       {"bottomleft", "左下", ClickLocation::BottomLeft},
    {"bottomright", "右下", ClickLocation::BottomRight},
};

}  // namespace

ClickLocation parseClickLocation(const std::string &name)
{
    // A linear scan of the table; any name that matches nothing, including an empty one, gives
    // Center.
    for (const LocationName &entry : kLocations)
        if (name == entry.english || name == entry.chinese)
            return entry.location;
    return ClickLocation::Center;
}

int utf8CharCount(const std::string &text)
{
    return static_cast<int>(utf8CharsBefore(text, text.size()));
}

std::string asciiLower(const std::string &text)
{
    std::string out = text;
    // Only A-Z bytes change and bytes of 0x80 and above are untouched. Lengths therefore stay
    // equal, and a byte offset found in the lowered text is also valid in the original.
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void charSpanPoint(const int box[8], ClickLocation location, const std::string &blockText, int s, int e, int &x, int &y)
{
    const int x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
    const int x2 = box[4], y2 = box[5], x3 = box[6], y3 = box[7];
    const int n = utf8CharCount(blockText);
    // A block with no characters falls back to the mean of its four corners.
    if (n == 0) {
        x = (x0 + x3 + x2 + x1) / 4;
        y = (y3 + y2 + y1 + y0) / 4;
        return;
    }
    // h is the fraction of characters before the span and g the fraction through its last
    // character. For example, with 10 characters, s=2, e=4, x0=100 and x1=200: h=0.2 and g=0.5, so
    // TopLeft gives x=120 and TopRight gives x=150.
    const float h = static_cast<float>(s) / static_cast<float>(n);
    const float g = static_cast<float>(e + 1) / static_cast<float>(n);
    const float top = static_cast<float>(x1 - x0);
    const float bottom = static_cast<float>(x2 - x3);
    switch (location) {
    case ClickLocation::TopLeft:
        x = x0 + static_cast<int>(top * h);
        y = y0;
        break;
    case ClickLocation::TopRight:
        x = x0 + static_cast<int>(top * g);
        y = y1;
        break;
    case ClickLocation::BottomLeft:
        x = x3 + static_cast<int>(bottom * h);
        y = y3;
        break;
    case ClickLocation::BottomRight:
        x = x3 + static_cast<int>(bottom * g);
        y = y2;
        break;
    default:
        // The centre is the midpoint of the span along the top edge, written with negations.
        // Continuing the example, (0.5+0.2)·(-0.5)·100 = -35, so x = 100 - (-35) = 135. y is
        // midway between y0 and y3.
        x = x0 - static_cast<int>((g + h) * -0.5f * top);
        y = (y0 + y3) / 2;
        break;
    }
}

std::string pointText(int x, int y)
{
    return std::to_string(x) + "," + std::to_string(y);
}

std::string boxPointText(const int box[8], ClickLocation location)
{
    switch (location) {
    case ClickLocation::TopLeft:
        return pointText(box[0], box[1]);
    case ClickLocation::TopRight:
        return pointText(box[2], box[3]);
    case ClickLocation::BottomLeft:
        return pointText(box[6], box[7]);
    case ClickLocation::BottomRight:
        return pointText(box[4], box[5]);
    default:
        // An integer mean of the corners, truncated.
        return pointText((box[6] + box[4] + box[2] + box[0]) / 4, (box[7] + box[5] + box[3] + box[1]) / 4);
    }
}

void blockBoxValues(const std::vector<OcrBlock> &blocks, int i, int out[8])
{
    for (int k = 0; k < 8; ++k)
        out[k] = 0;
    if (i < 0 || static_cast<size_t>(i) >= blocks.size())
        return;
    const std::vector<int> &box = blocks[static_cast<size_t>(i)].box;
    for (size_t k = 0; k < box.size() && k < 8; ++k)
        out[k] = box[k];
}

bool blocksContain(const std::vector<OcrBlock> &blocks, const std::string &text)
{
    for (const OcrBlock &block : blocks)
        if (block.text.find(text) != std::string::npos)
            return true;
    return false;
}

bool findTextInBlocks(const std::vector<OcrBlock> &blocks, const std::string &text, int occurrence,
                      ClickLocation location, int &x, int &y)
{
    if (text.empty())
        return false;
    const std::string needle = asciiLower(text);
    // An occurrence below 1 is treated as 1.
    int k = occurrence < 1 ? 1 : occurrence;
    for (const OcrBlock &block : blocks) {
        const std::string hay = asciiLower(block.text);
        // A block shorter than the needle cannot hold it and is skipped before searching.
        if (hay.size() < needle.size())
            continue;
        const size_t p = hay.find(needle);
        if (p == std::string::npos)
            continue;
        // Each block with a match decrements k once, and the block that brings k to 0 is chosen.
        // For occurrence 2, the first matching block leaves k at 1 and the second is chosen.
        if (--k > 0)
            continue;
        // A chosen block without a full eight-value box ends the search with false; later blocks
        // are not tried.
        if (block.box.size() < 8)
            return false;
        // Because lower-casing keeps byte lengths, p indexes block.text directly. The span runs
        // from s through s+m-1 characters.
        const int s = static_cast<int>(utf8CharsBefore(block.text, p));
        const int m = utf8CharCount(text);
        charSpanPoint(block.box.data(), location, block.text, s, s + m - 1, x, y);
        return true;
    }
    return false;
}
