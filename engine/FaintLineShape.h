#pragma once
#include "EngineTypes.h"

#include <opencv2/core.hpp>

#include <array>

// Which regions the detector scored under the box score threshold look like a line of small
// text just missed (FaintLines.h reads them again at a larger scale), and where they are.

// The lowest score of a region looked at again: of the regions dropped on 83 pages of
// English manuals, 284 of 314 scored from 0.5 and were lines; the rest were specks.
constexpr float kFaintLineFloor = 0.5f;
// A region looked at again is at least this many times as long as it is high: a line of a
// few words, not a speck of noise or a blot.
constexpr float kFaintLineAspect = 2.0f;

// Whether a region of the given corners (in the detector's map) and score below the
// threshold is a line worth a second look.
bool looksLikeFaintLine(const std::array<cv::Point2f, 4> &corners, float score);

// The bounds of corners in the detector's map, in pixels of the image it was made from.
cv::Rect sourceBounds(const std::array<cv::Point2f, 4> &corners, const ScaleParam &scale);
