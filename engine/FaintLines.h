#pragma once
#include "DbNet.h"
#include "FaintLineShape.h"
#include "DetectParams.h"
#include "EngineTypes.h"
#include "PaddedPicture.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

// Lines of small text that a detector run at a small scale scores just under the box score
// threshold, found again in a run over each alone at a larger scale.
//
// The detector marks the core of a line with probabilities near 1 and falls off over a few
// pixels of its map on every side, whatever the size of the text; the box of a line spans
// that fall-off, and the rows that an ascender or descender adds here and there along it.
// Where a line is some 5 rows of core in the map (11-point text of a page at 150 dpi, shrunk
// to 0.6 for one run), those rows make about half its box, and its score lands on either
// side of 0.6 by chance: 0.58-0.70 on the lines of one manual page. Twice as large, the same
// lines score 0.63-0.75, as the core grows and the fall-off does not.

// The height of the window a faint line is looked at again in, in heights of the line: the
// detector reads a line by its surroundings as well. With 3, the clean manual pages' faint
// lines came back in pieces that mostly scored under the threshold themselves (45 % of their
// width was found again); with 4, all of it, and 98 % on the scanned pages, where 5 found
// 96 %. Lines set closer, 1.3 line heights apart as on a screen of 16-pixel text, need more:
// with 4, one in eight of nine screens' faint lines was lost or came back in pieces; with 6,
// none. The neighbours the window also holds are already kept and left out by where they lie.
constexpr double kFaintLineContext = 6.0;

// How far, in heights of the line, an edge of the window is moved out to a row where the run
// that missed the line saw no text. A window whose edge cuts through a neighbouring line
// spoils the detector's map of the line in its middle as well: on a screen of 16-pixel lines
// 21 pixels apart, where four line heights always end inside a neighbour, lines came back in
// pieces of a word or two, or not at all; with the edges between lines, whole.
constexpr double kFaintLineEdgeReach = 1.0;

// The height of a second window, in heights of the line, looked at where the first gives less
// than half the line, its edges left where they fall. A footnote line beside its number, the
// number raised between two lines, came back whole in 4 line heights and not at all in 6
// with the edges moved.
constexpr double kFaintLineCloserContext = 4.0;

// How much under the box score threshold a box of the second look may score: the region was
// already seen to be a line. A line of a page skewed by 0.7 degrees scored 0.56 in the first
// run and 0.59 in the second (0.61 over the whole page at the larger scale, where the lines
// around it are seen as well).
constexpr float kFaintLineScoreAllowance = 0.05f;

// The most regions looked at again in one picture, each a detector run of its own: a noisy
// picture may hold hundreds of faint regions.
constexpr size_t kMaxFaintLines = 64;

// The boxes found in runs over each faint line (bounds in pixels of the bordered picture)
// at params.faintLineZoom times the scale of the run that missed it, in pixels of the
// bordered picture, with the same thresholds as that run but the box score's, which is
// kFaintLineScoreAllowance lower. runMap is that run's probability map (bytes) and run its
// scale: the window's edges are moved to rows it saw no text in (kFaintLineEdgeReach). A box
// is taken when its centre lies in the faint line and in no box already kept (kept, or taken
// from an earlier line); the boxes a faint line gives side by side along one row are one box,
// as the run that missed it saw the line.
std::vector<TextBox> detectFaintLines(const DbNet &net, const PaddedPicture &padded,
                                      const std::vector<cv::Rect> &faintLines, const cv::Mat &runMap,
                                      const ScaleParam &run, const std::vector<TextBox> &kept,
                                      const DetectParams &params);

// Boxes found apart from a run's own (a second look) put among them where that run would have
// given them: the detector's boxes come in the order of their regions' tops, row by row.
void placeAmong(std::vector<TextBox> &boxes, std::vector<TextBox> found);
