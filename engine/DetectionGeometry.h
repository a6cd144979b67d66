#pragma once
#include "EngineTypes.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

// The geometry around the text detector. Corner lists are always top-left, top-right,
// bottom-right, bottom-left with y growing downwards.

// Detector input size for an image and a target for its longer side; both sides become
// multiples of 32 and never less than 32.
ScaleParam makeScaleParam(cv::Size image, int targetSize);

// Order used to split the corners into a left and a right pair.
bool compareCornerX(const cv::Point2f &a, const cv::Point2f &b);
// Corners of a rotated rectangle in box order; longerSide receives its longer side.
std::array<cv::Point2f, 4> orderCorners(const cv::RotatedRect &rect, float &longerSide);

// Mean of the probability map inside the polygon, clipped to the map; a map of bytes holds
// probabilities times 255.
float boxMeanScore(const std::array<cv::Point2f, 4> &corners, const cv::Mat &probabilityMap);
// The mean of the map inside a region's own outline (points in the map, clipped to it), where
// its box would also hold what lies beside a region of uneven height.
float regionMeanScore(const std::vector<cv::Point> &outline, const cv::Mat &probabilityMap);
// Offset by which a region is grown: area x ratio / perimeter.
float unclipDistance(const std::vector<cv::Point2f> &corners, float ratio);
// Grows a box outwards by its unclip distance; a 1 x 1 rectangle at the origin when the
// offset gives nothing.
cv::RotatedRect expandBox(std::array<cv::Point2f, 4> corners, float unclipRatio);

// The part of an image of the given size that cropTextRegion reads for a box: the box's
// bounding rectangle, cut to the image.
cv::Rect textRegionBounds(const std::array<cv::Point, 4> &corners, cv::Size image);
// The perspective-corrected line image of a box; turned 90 degrees counter-clockwise when it
// is at least 1.5 times as tall as wide. An empty image when the box has no area to cut.
cv::Mat cropTextRegion(const cv::Mat &image, std::array<cv::Point, 4> corners);
cv::Mat rotate180(cv::Mat image);
