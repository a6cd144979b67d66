#include "layout/FineSort.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Marks the start item as linked-to, so that no pass makes it anyone's successor.
constexpr int kStartMark = std::numeric_limits<int>::max();

struct Pass {
    bool vertical;
    double gap;  // -1: line-pitch test; 0: scaled mean; otherwise an absolute distance
    double threshold;
};

constexpr Pass kPasses[] = {
    {true, -1.0, 1.0},   {true, 0.0, 1.0}, {false, 0.0, 0.98}, {true, 0.25, 0.75},
    {false, 0.25, 0.75}, {true, 0.5, 0.5}, {false, 0.5, 0.5},
};

// Blocks on one line overlap in height by more than half the lower one. Boxes of neighbouring
// lines overlap by less: the detector's boxes reach past the glyphs, and tall letters and
// descenders reach into the next line's box.
constexpr double kShareLine = 0.5;

double ox(const FineSortItem &p, const FineSortItem &q)
{
    return overlapRatio(p.x0, p.x1, q.x0, q.x1);
}
double oy(const FineSortItem &p, const FineSortItem &q)
{
    return overlapRatio(p.y0, p.y1, q.y0, q.y1);
}

bool isIndex(int i, int n)
{
    return i >= 0 && i < n;
}

bool shareLine(const FineSortItem &j, const FineSortItem &t)
{
    const double overlap = std::min(j.y1, t.y1) - std::max(j.y0, t.y0);
    return overlap > 0.0 && overlap > kShareLine * std::min(j.y1 - j.y0, t.y1 - t.y0);
}

// l starts a line further down than k although their boxes overlap a little.
bool overlapsFromBelow(const FineSortItem &k, const FineSortItem &l)
{
    return !shareLine(k, l) && l.y0 > k.y0 && l.y1 > k.y1;
}

// Baselines one line pitch (1.2 heights) apart and heights alike.
bool pitchMatches(const FineSortItem &k, const FineSortItem &a, const FineSortParams &params)
{
    if (!params.usePitch)
        return false;
    const double hk = k.height;
    const double ha = a.height;
    if (!(hk > 0.0 && ha > 0.0))
        return false;
    const double tol = (hk + ha) * 0.5 * params.pitchTolerance;
    if (std::fabs(hk - ha) > tol)
        return false;
    if (k.baseline > 0.0 && a.baseline > 0.0)
        return std::fabs(std::fabs(a.baseline - k.baseline) - 1.2 * hk) <= tol;
    return true;
}

// Head of the chain that holds item k, following prev links that are matched by next.
int chainHead(const std::vector<FineSortItem> &items, int k)
{
    const int n = static_cast<int>(items.size());
    int head = k;
    for (int steps = 0; steps < n; ++steps) {
        const int p = items[static_cast<size_t>(head)].prev;
        if (!isIndex(p, n) || items[static_cast<size_t>(p)].next != head)
            break;
        head = p;
    }
    return head;
}

// A free block on the line of chain member c that the chain would pass by: left of c when
// the chain comes to c from elsewhere than that block's left, right of c when it leaves c
// for elsewhere than that block's right (a page number beside a heading when headings are
// chained down a table of contents, a cell of a table row).
bool passedOnItsLine(const std::vector<FineSortItem> &items, const std::vector<int> &chain, size_t c,
                     const FineSortItem &it, double shrink)
{
    const FineSortItem &m = items[static_cast<size_t>(chain[c])];
    if (!shareLine(it, m))
        return false;
    const double dx = shrink * (m.x1 - m.x0);
    if (c > 0 && it.x1 <= m.x0 + dx) {
        const FineSortItem &before = items[static_cast<size_t>(chain[c - 1])];
        if (!(shareLine(before, m) && it.x0 < before.x0))
            return true;
    }
    if (c + 1 < chain.size() && it.x0 >= m.x1 - dx) {
        const FineSortItem &after = items[static_cast<size_t>(chain[c + 1])];
        if (!(shareLine(after, m) && it.x0 > after.x0))
            return true;
    }
    return false;
}

// After linking k -> a: a free block that lies above and beside the chain, or below it and
// to its left, belongs before part of the chain, so the link would read out of order; so
// does one that the chain passes by on its line.
bool crossCheckFails(const std::vector<FineSortItem> &items, int k, const FineSortParams &params)
{
    const int n = static_cast<int>(items.size());
    std::vector<char> inChain(items.size(), 0);
    std::vector<int> chain;
    for (int m = chainHead(items, k); isIndex(m, n) && !inChain[static_cast<size_t>(m)];
         m = items[static_cast<size_t>(m)].next) {
        inChain[static_cast<size_t>(m)] = 1;
        chain.push_back(m);
    }

    const double shrink = std::min(0.2, params.verticalRelax);
    for (int i = 0; i < n; ++i) {
        const FineSortItem &it = items[static_cast<size_t>(i)];
        if (inChain[static_cast<size_t>(i)] || it.prev >= 0)
            continue;
        for (size_t c = 0; c < chain.size(); ++c) {
            if (passedOnItsLine(items, chain, c, it, shrink))
                return true;
        }
        unsigned bits = 0;
        for (int m : chain) {
            const FineSortItem &mm = items[static_cast<size_t>(m)];
            const double dx = shrink * (mm.x1 - mm.x0);
            const double dy = shrink * (mm.y1 - mm.y0);
            const bool besideX = it.x1 >= mm.x0 + dx && it.x0 <= mm.x1 - dx;
            const bool besideY = it.y0 <= mm.y1 - dy && it.y1 >= mm.y0 + dy;
            if (it.y1 <= mm.y0 && besideX)
                bits |= 1;
            if (it.y0 >= mm.y1 && besideX)
                bits |= 8;
            if (it.x1 <= mm.x0 && besideY)
                bits |= 2;
            if (it.x0 >= mm.x1 && besideY)
                bits |= 4;
        }
        if ((bits & 3) == 3 || (bits & 5) == 5 || (bits & 10) == 10)
            return true;
    }
    return false;
}

}  // namespace

double overlapRatio(double a0, double a1, double b0, double b1)
{
    return (std::min(a1, b1) - std::max(a0, b0)) / std::max({a1 - a0, b1 - b0, 0.01});
}

double comparePosition(const FineSortItem &j, const FineSortItem &t)
{
    if (shareLine(j, t))
        return j.x0 - t.x0;
    // Otherwise the upper block first, also when the two lie apart in both directions:
    // inside one region a block on a lower line follows one further right on a line above
    // (a page number after its entry, a table cell after the cells left of it), however
    // far right that one lies.
    return j.y0 - t.y0;
}

std::vector<FineSortItem> makeFineSortItems(const std::vector<OcrBlock *> &region,
                                            const std::unordered_map<OcrBlock *, Nbbox> &nbMap)
{
    std::vector<FineSortItem> items;
    items.reserve(region.size());
    for (OcrBlock *tb : region) {
        const Nbbox &box = nbMap.at(tb);
        FineSortItem item;
        item.x0 = box.x0;
        item.y0 = box.y0;
        item.x1 = box.x1;
        item.y1 = box.y1;
        item.height = box.y1 - box.y0;
        item.baseline = box.y1 - 0.1 * item.height;
        item.text = tb->text;
        item.tb = tb;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<OcrBlock *> FineSort::sortRegion(const std::vector<OcrBlock *> &region,
                                             const std::unordered_map<OcrBlock *, Nbbox> &nbMap,
                                             const FineSortParams &params)
{
    if (region.size() < 2)
        return region;

    std::vector<FineSortItem> items = makeFineSortItems(region, nbMap);
    const int n = static_cast<int>(items.size());
    auto at = [&items](int i) -> FineSortItem & { return items[static_cast<size_t>(i)]; };

    double sumH = 0.0;
    int countH = 0;
    double sumW = 0.0;
    int countW = 0;
    for (const FineSortItem &it : items) {
        if (it.height > 0.0) {
            sumH += it.height;
            ++countH;
        }
        const double width = it.x1 - it.x0;
        if (width > 0.0 && !it.text.empty()) {
            sumW += width / static_cast<double>(it.text.size());
            ++countW;
        }
    }
    const double meanH = countH > 0 ? sumH / countH : 0.15;
    const double meanW = countW > 0 ? sumW / countW : 0.1;

    if (!params.leftToRight) {
        double minX0 = std::numeric_limits<double>::infinity();
        double maxX1 = -std::numeric_limits<double>::infinity();
        for (const FineSortItem &it : items) {
            minX0 = std::min(minX0, it.x0);
            maxX1 = std::max(maxX1, it.x1);
        }
        for (FineSortItem &it : items) {
            const double x0 = minX0 + maxX1 - it.x1;
            const double x1 = minX0 + maxX1 - it.x0;
            it.x0 = x0;
            it.x1 = x1;
        }
    }

    int start = 0;
    for (int j = 1; j < n; ++j) {
        if (comparePosition(at(j), at(start)) < 0)
            start = j;
    }
    at(start).prev = kStartMark;

    for (const Pass &pass : kPasses) {
        const double minOv = pass.vertical ? (1.0 - params.verticalRelax) * pass.threshold : pass.threshold;
        double g = pass.gap;
        if (std::fabs(g) < 0.0001)
            g = pass.vertical ? params.verticalGapFactor * meanH : params.horizontalGapFactor * meanW;

        for (int k = 0; k < n; ++k) {
            if (at(k).next >= 0)
                continue;
            int best = -1;
            double bestD = 0.0;
            for (int l = 0; l < n; ++l) {
                if (l == k || at(l).prev >= 0)
                    continue;
                double d;
                if (pass.vertical) {
                    if (!(ox(at(k), at(l)) > 0.0))
                        continue;
                    d = at(l).y0 - at(k).y1;
                    if (!(d >= 0.0) && !overlapsFromBelow(at(k), at(l)))
                        continue;
                } else {
                    if (!(oy(at(k), at(l)) > 0.0))
                        continue;
                    d = ox(at(k), at(l)) > 0.0 ? at(l).y0 - at(k).y1 : at(l).x0 - at(k).x1;
                    if (!(d >= 0.0))
                        continue;
                }
                if (best < 0 || d < bestD - 0.1 || (std::fabs(d - bestD) <= 0.1 && at(l).x0 < at(best).x0)) {
                    best = l;
                    bestD = d;
                }
            }
            if (best < 0)
                continue;

            bool link;
            if (pass.vertical) {
                link = ox(at(k), at(best)) >= minOv && (g < 0.0 ? pitchMatches(at(k), at(best), params) : bestD <= g);
            } else {
                link = bestD <= g && oy(at(k), at(best)) >= minOv;
            }
            // Zero-size boxes at one spot can each pass the test for the other; a link back
            // to the head of k's own chain would close a loop.
            if (!link || chainHead(items, k) == best)
                continue;

            at(k).next = best;
            at(best).prev = k;
            if (crossCheckFails(items, k, params)) {
                at(k).next = -1;
                at(best).prev = -1;
            }
        }
    }

    // Walk the chains from the start, jumping at each chain end to the free chain head that
    // reads first.
    std::vector<char> visited(items.size(), 0);
    std::vector<OcrBlock *> out;
    out.reserve(items.size());
    int h = start;
    visited[static_cast<size_t>(h)] = 1;
    out.push_back(at(h).tb);
    for (int p = 1; p < n; ++p) {
        int following = at(h).next;
        if (!isIndex(following, n) || visited[static_cast<size_t>(following)]) {
            following = -1;
            for (int u = 0; u < n; ++u) {
                if (u == h || at(u).prev >= 0 || visited[static_cast<size_t>(u)])
                    continue;
                if (following < 0 || comparePosition(at(u), at(following)) < 0)
                    following = u;
            }
            if (following < 0) {
                for (int u = 0; u < n; ++u) {
                    if (!visited[static_cast<size_t>(u)]) {
                        following = u;
                        break;
                    }
                }
            }
            at(h).next = following;
            at(following).prev = h;
        }
        visited[static_cast<size_t>(following)] = 1;
        out.push_back(at(following).tb);
        h = following;
    }
    return out;
}
