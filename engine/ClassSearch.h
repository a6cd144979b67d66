#pragma once
#include <cstddef>

// The search of one step of a recognition model's output for its best class. A step holds a
// score for each of some thousands of classes and a line has hundreds of steps: compared one
// class at a time, with the test for the best and the bookkeeping of the runner-up in one
// loop, this search took about a twentieth of a page's CPU time. Here the largest value is
// found first, eight classes at a time (the compiler makes the lanes one vector register),
// and its place afterwards.

// The index of the first largest of count values (the lowest index among equal maxima);
// 0 when count is 0. Values are compared with >: a NaN is never the largest.
size_t firstMaximum(const float *values, size_t count);
