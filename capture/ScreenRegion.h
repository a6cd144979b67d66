#pragma once
#include <string>
#include <vector>

// The screen region "x,y,w,h" that the screenshot mode and the text-click command take: each
// piece a decimal integer that may have leading blanks and a sign and trailing junk ("12px"
// is 12), a trailing comma adds no piece, exactly four values, x and y not negative, w and h
// positive. A region that is not all of this is refused with its reason; on the command line
// it never quietly means the whole screen. (The service reads its pieces alike, but takes
// what is no region for the whole screen: regionOrWholeScreen() below.)
enum class RegionError { None, Format, Count, Values };

struct ParsedRegion {
    RegionError error = RegionError::None;
    std::vector<int> values;  // as read, also on a Count or Values error

    bool ok() const { return error == RegionError::None; }
    int x() const { return values[0]; }
    int y() const { return values[1]; }
    int w() const { return values[2]; }
    int h() const { return values[3]; }
    // The reason for a document: "invalid region format, expected x,y,w,h", "region needs 4
    // values (x,y,w,h)", "invalid region values"; empty when ok.
    std::string message() const;
    // The reason with what was read, for a progress line: the text itself, "got 3", or
    // "x=0, y=-5, w=100, h=50".
    std::string detail(const std::string &text) const;
};

ParsedRegion parseRegion(const std::string &text);

// The region as the service's "/tiptrace" takes it, never refused: four pieces, each read as
// above, give x, y, w and h, a piece that holds no number reading 0; any other count gives
// all zeros. The capture takes w or h of 0 or less as the whole screen and clips the rest to
// it (CaptureService::grabRegion).
struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};
ScreenRect regionOrWholeScreen(const std::string &text);
