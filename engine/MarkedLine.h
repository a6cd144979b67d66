#pragma once
#include <opencv2/core.hpp>

#include <vector>

// A line of text that opens or ends with a mark taller than its letters: a warning sign or a
// light bulb in front of a note. The detector marks the icon as well, joined to the line, and
// the line's box grows to the icon's height along its whole length, so the box is mostly
// empty map and scores far under the threshold (0.34-0.44 on manual pages whose letters alone
// score 0.7): the note is lost whole, at any scale.

// How far from either end of the region a mark is looked for, in heights of the line: an icon
// is about as wide as it is high, and one to two line heights high.
constexpr int kLineMarkReach = 4;
inline int kMarkSlack = 50;
inline int kBandSlack = 25;

// The contour of the line alone, in the same coordinates as contour, when the region is a
// line (wider than high, at least three line heights left) with a mark at one end or both:
// a run of columns more than 1.5 times the height the region has in most columns, within
// kLineMarkReach line heights of the end. Empty when the region has no such mark.
std::vector<cv::Point> lineWithoutEndMarks(const std::vector<cv::Point> &contour);
