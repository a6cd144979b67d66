/*
 * Finds the smallest window under a point with a depth-first walk. Each child whose rectangle
 * reaches the point is a candidate, and so is the winner found inside that child. The smallest
 * area wins.
 */
#include "capture/ControlSearch.h"

#include <algorithm>

namespace {

struct WindowArea {
    quintptr window;
    qint64 area;
};

// Inclusive on the right and bottom: for a rectangle at x 0 with width 10, the point x=10 still
// counts.
bool reaches(const QRect &rect, const QPoint &point)
{
    return point.x() >= rect.left() && point.x() <= rect.left() + rect.width() && point.y() >= rect.top() &&
           point.y() <= rect.top() + rect.height();
}

qint64 areaOf(const QRect &rect)
{
    return qint64(rect.width()) * rect.height();
}

// Each level returns its own smallest window, so a parent weighs its children against their
// subtrees' winners; a child whose rectangle cannot be read is skipped together with everything
// below it.
quintptr search(quintptr window, const QPoint &point, const ChildWindowsFn &childrenOf, const WindowRectFn &rectOf,
                int depth)
{
    // Window trees are shallow; the bound only protects against a tree that changes under us.
    if (depth > 64)
        return window;
    QVector<WindowArea> candidates;
    for (quintptr child : childrenOf(window)) {
        QRect rect;
        if (!rectOf(child, rect) || !reaches(rect, point))
            continue;
        candidates.append({child, areaOf(rect)});
        // inner equals child when nothing below it reaches the point, and then it is not added
        // twice.
        const quintptr inner = search(child, point, childrenOf, rectOf, depth + 1);
        QRect innerRect;
        if (inner != child && rectOf(inner, innerRect))
            candidates.append({inner, areaOf(innerRect)});
    }
    if (candidates.isEmpty())
        return window;
    // stable_sort keeps the order in which candidates were appended, so ties go to the first child
    // met and to a child before its inner winner.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const WindowArea &a, const WindowArea &b) { return a.area < b.area; });
    return candidates.first().window;
}

}  // namespace

quintptr findControlAt(quintptr window, const QPoint &point, const ChildWindowsFn &childrenOf,
                       const WindowRectFn &rectOf)
{
    return search(window, point, childrenOf, rectOf, 0);
}
