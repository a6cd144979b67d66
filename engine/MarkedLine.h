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
// How many times the line's own height the box of a line with a mark is at least (the box
// tilts to take the mark in, so it grows less than the region): 1.9 and 2.0 on manual pages
// with a warning sign and a light bulb, 1.25 for a faint line of code whose words waver by a
// row or two.
constexpr float kMarkedLineHeight = 1.5f;
// The steepest a line's band is taken to run, rise over run: a page skewed by 2 degrees.
constexpr double kMostLineSlope = 0.035;
// How far past the line's band a column of a mark reaches at least, and how far the line is
// kept to its band beside the mark, in percent of the line's height.
constexpr int kMarkSlack = 50;
constexpr int kBandSlack = 25;

// The outline of the line alone, in the same coordinates as contour, when the region is a
// line with a mark at one end or both: its box at least kMarkedLineHeight times the height
// most of its columns have, and within kLineMarkReach line heights of an end half a line
// height of columns or more reaching kMarkSlack past the band the line's middle half runs in.
// Empty when the region is no such line.
std::vector<cv::Point> lineWithoutEndMarks(const std::vector<cv::Point> &contour);
