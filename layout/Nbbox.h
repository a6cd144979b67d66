#pragma once

// Axis-aligned box of a block in the layout frame: image pixels, turned back by the
// page's dominant text angle. x0 <= x1 and y0 <= y1 for every box the layout builds.
struct Nbbox {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};
