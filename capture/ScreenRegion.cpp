#include "capture/ScreenRegion.h"

#include <stdexcept>

ParsedRegion parseRegion(const std::string &text)
{
    ParsedRegion result;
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
    for (const std::string &piece : pieces) {
        try {
            result.values.push_back(std::stoi(piece));
        } catch (const std::exception &) {
            result.error = RegionError::Format;
            return result;
        }
    }
    if (result.values.size() != 4) {
        result.error = RegionError::Count;
        return result;
    }
    const std::vector<int> &v = result.values;
    if (v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0)
        result.error = RegionError::Values;
    return result;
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
        return "x=" + std::to_string(values[0]) + ", y=" + std::to_string(values[1]) + ", w="
               + std::to_string(values[2]) + ", h=" + std::to_string(values[3]);
    case RegionError::None:
        break;
    }
    return {};
}
