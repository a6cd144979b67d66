#pragma once
#include <opencv2/core.hpp>

#include <vector>

// Planar float input for a model: all of channel 0 row by row, then channel 1, then
// channel 2, each byte v becoming v * norm[c] - norm[c] * mean[c]. The image's own channel
// order is kept (blue, green, red for decoded images).
std::vector<float> toPlanarNormalized(const cv::Mat &image, const float mean[3], const float norm[3]);
