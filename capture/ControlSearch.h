#pragma once
#include <QPoint>
#include <QRect>
#include <QVector>
#include <QtGlobal>

#include <functional>

// Reads the child windows of a window, topmost first.
using ChildWindowsFn = std::function<QVector<quintptr>(quintptr window)>;
// Reads a window's rectangle in screen coordinates; false when it cannot be read.
using WindowRectFn = std::function<bool(quintptr window, QRect &rect)>;

// The control under a point: the smallest window below `window` (at any depth) whose rectangle
// contains the point, or `window` itself when none does.
//
// A child counts whether it is shown or not and whatever its size, so an empty child at the
// point wins. The right and bottom edges count as inside, one pixel beyond the last column and
// row of the rectangle, the way native window rectangles are compared. Among equal areas the
// one met first (topmost, then outer before inner) wins.
quintptr findControlAt(quintptr window, const QPoint &point, const ChildWindowsFn &childrenOf,
                       const WindowRectFn &rectOf);
