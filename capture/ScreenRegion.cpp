/*
 * Parses "x,y,w,h" region text in two ways. parseRegion checks it strictly and records which rule
 * failed, and message and detail turn that into text. regionOrWholeScreen never fails and puts
 * zero in any field it cannot read. Both split the text with regionPieces and read each piece
 * through readPiece.
 */
#include "capture/ScreenRegion.h"

#include <stdexcept>

namespace {

// An empty text gives no pieces, and a trailing comma adds nothing ("1,2," gives two pieces), but
// an empty middle piece stays ("1,,2" gives three).
std::vector<std::string> regionPieces(const std::string &text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// stoi skips leading spaces and stops at the first non-digit, so " 12px" reads 12. An empty or
// non-numeric piece, or one out of int range, throws and gives false.
bool readPiece(const std::string &piece, int *value)
{
    try {
        *value = std::stoi(piece);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

ParsedRegion parseRegion(const std::string &text)
{
    ParsedRegion result;
    for (const std::string &piece : regionPieces(text)) {
        int value = 0;
        if (!readPiece(piece, &value)) {
            result.error = RegionError::Format;
            return result;
        }
        result.values.push_back(value);
    }
    // The count is checked only after every piece has been read, so "a,b" is a Format error and
    // "1,2,3" is a Count error.
    if (result.values.size() != 4) {
        result.error = RegionError::Count;
        return result;
    }
    const std::vector<int> &v = result.values;
    // x and y may be 0, but w and h must be positive: "0,0,0,5" is a Values error.
    if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0)
        result.error = RegionError::Values;
    return result;
}

ScreenRect regionOrWholeScreen(const std::string &text)
{
    const std::vector<std::string> pieces = regionPieces(text);
    ScreenRect rect;
    // Any piece count other than four returns the rect as default-constructed.
    if (pieces.size() != 4)
        return rect;
    int *const fields[] = {&rect.x, &rect.y, &rect.w, &rect.h};
    // Each unreadable piece becomes 0 on its own: "10,x,20,30" gives x 10, y 0, w 20, h 30.
    for (size_t i = 0; i < 4; ++i) {
        if (!readPiece(pieces[i], fields[i]))
            *fields[i] = 0;
    }
    return rect;
}

std::string ParsedRegion::message() const
{
    switch (error) {
    case RegionError::Format:
        return "invalid region format, expected x,y,w,h";
    case RegionError::Count:
        return "region needs 4 values (x,y,w,h)";
    case RegionError::Values:
        return "invalid region values";
    case RegionError::None:
        break;
    }
    return {};
}

std::string ParsedRegion::detail(const std::string &text) const
{
    switch (error) {
    case RegionError::Format:
        return text;
    case RegionError::Count:
        return "got " + std::to_string(values.size());
    case RegionError::Values:
        // Values is set only after exactly four numbers were read, so indices 0 to 3 exist here.
        return "x=" + std::to_string(values[0]) + ", y=" + std::to_string(values[1]) +
               ", w=" + std::to_string(values[2]) + ", h=" + std::to_string(values[3]);
    case RegionError::None:
        break;
    }
    return {};
}
