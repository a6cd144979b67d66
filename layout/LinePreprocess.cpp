/*
 * Prepares blocks for layout. It keeps the blocks with text and sets aside those without eight box
 * values. It takes the median of the boxed blocks' angles and computes axis-aligned boxes in a
 * frame turned back by that angle. It then orders blocks and boxes together by box top. blockAngle
 * and computeNbboxes both read the box as four corners, x then y each.
 */
#include "layout/LinePreprocess.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr double kPi = 3.141592653589793;
// Angles are folded into [-(pi/2 - pi/60), pi/2 + pi/60): upright text stays near 0 and a
// vertical line near +pi/2, whichever corner the detector called top-left.
constexpr double kFoldLow = -1.5184364492350666;
constexpr double kFoldHigh = 1.6231562043547265;
// Below 3 degrees the page is taken as upright and the boxes stay unturned.
constexpr double kUprightLimit = 0.05235987755982988;

}  // namespace

// The top edge runs from corner 0 to corner 1 and the right edge from corner 1 to corner 2; the
// longer one gives the angle. Example: a box whose top edge runs right to left (tx -100, ty 0)
// gives atan2 of pi, which folds to 0. A tall box (0,0),(10,0),(10,100),(0,100) gives pi/2, which
// stays.
double blockAngle(const OcrBlock &block)
{
    const std::vector<int> &b = block.box;
    const double tx = double(b[2]) - double(b[0]);
    const double ty = double(b[3]) - double(b[1]);
    const double rx = double(b[4]) - double(b[2]);
    const double ry = double(b[5]) - double(b[3]);
    const double top = std::hypot(tx, ty);
    const double right = std::hypot(rx, ry);
    double angle = right > top ? std::atan2(ry, rx) : std::atan2(ty, tx);
    if (angle < kFoldLow)
        angle += kPi;
    else if (angle >= kFoldHigh)
        angle -= kPi;
    return angle;
}

std::vector<Nbbox> computeNbboxes(const std::vector<OcrBlock *> &tbs, double angle)
{
    std::vector<Nbbox> boxes;
    boxes.reserve(tbs.size());
    // Near-upright pages take plain corner minima and maxima, with no turning and no shift.
    if (std::fabs(angle) <= kUprightLimit) {
        for (const OcrBlock *tb : tbs) {
            const std::vector<int> &b = tb->box;
            Nbbox nb;
            nb.x0 = std::min({b[0], b[2], b[4], b[6]});
            nb.x1 = std::max({b[0], b[2], b[4], b[6]});
            nb.y0 = std::min({b[1], b[3], b[5], b[7]});
            nb.y1 = std::max({b[1], b[3], b[5], b[7]});
            boxes.push_back(nb);
        }
        return boxes;
    }

    const double c = std::cos(-angle);
    const double s = std::sin(-angle);
    double minX0 = std::numeric_limits<double>::infinity();
    double minY0 = std::numeric_limits<double>::infinity();
    for (const OcrBlock *tb : tbs) {
        const std::vector<int> &b = tb->box;
        Nbbox nb;
        for (int corner = 0; corner < 4; ++corner) {
            const double x = b[2 * corner];
            const double y = b[2 * corner + 1];
            const double xr = x * c - y * s;
            const double yr = x * s + y * c;
            if (corner == 0) {
                nb.x0 = nb.x1 = xr;
                nb.y0 = nb.y1 = yr;
            } else {
                nb.x0 = std::min(nb.x0, xr);
                nb.x1 = std::max(nb.x1, xr);
                nb.y0 = std::min(nb.y0, yr);
                nb.y1 = std::max(nb.y1, yr);
            }
        }
        minX0 = std::min(minX0, nb.x0);
        minY0 = std::min(minY0, nb.y0);
        boxes.push_back(nb);
    }
    // Turning can carry boxes to negative coordinates; shift the page back as a whole.
    if (minX0 < 0.0 || minY0 < 0.0) {
        for (Nbbox &nb : boxes) {
            nb.x0 -= minX0;
            nb.x1 -= minX0;
            nb.y0 -= minY0;
            nb.y1 -= minY0;
        }
    }
    return boxes;
}

LinePreprocessResult linePreprocessing(std::vector<OcrBlock> &blocks)
{
    LinePreprocessResult pp;
    std::vector<OcrBlock *> placed;
    for (OcrBlock &block : blocks) {
        // Blocks with empty text are left out entirely, not even listed as boxless.
        if (block.text.empty())
            continue;
        if (hasCornerBox(block))
            placed.push_back(&block);
        else
            pp.boxless.push_back(&block);
    }
    if (placed.empty())
        return pp;

    std::vector<double> angles;
    angles.reserve(placed.size());
    for (const OcrBlock *tb : placed)
        angles.push_back(blockAngle(*tb));
    std::sort(angles.begin(), angles.end());
    const size_t n = angles.size();
    // For an even count, the two middle angles are averaged. Example: {0.01, 0.02, 0.4, 0.5} gives
    // (0.02 + 0.4) / 2 = 0.21.
    const double median = n % 2 == 1 ? angles[n / 2] : (angles[n / 2 - 1] + angles[n / 2]) / 2.0;

    std::vector<Nbbox> boxes = computeNbboxes(placed, median);

    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting an index list keeps tbs and nbboxes paired by index; stability keeps equal tops in
    // input order.
    std::stable_sort(order.begin(), order.end(), [&boxes](size_t a, size_t b) { return boxes[a].y0 < boxes[b].y0; });
    pp.tbs.reserve(n);
    pp.nbboxes.reserve(n);
    for (size_t i : order) {
        pp.tbs.push_back(placed[i]);
        pp.nbboxes.push_back(boxes[i]);
    }
    return pp;
}
