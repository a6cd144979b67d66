#pragma once
#include "EngineTypes.h"
#include "ModelSession.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The text detector: a probability map of text per pixel, cut into rotated boxes.
class DbNet {
public:
    DbNet();
    void setThreadCount(int n) { session_.setThreadCount(n); }
    void loadFromMemory(const void *data, size_t size);
    void loadFromFile(const std::string &path);
    const ModelSession &session() const { return session_; }
    ModelSession &session() { return session_; }

    // Boxes in pixels of the given (padded) image, in the reverse of the contour order. An
    // image moved in is let go once the model's input is made, before the run.
    std::vector<TextBox> getTextBoxes(cv::Mat image, const ScaleParam &scale, float boxScoreThreshold,
                                      float boxThreshold, float unclipRatio, float cropUnclipRatio = 0.0f) const;

private:
    ModelSession session_;
    const float meanValues_[3] = {123.675f, 116.28f, 103.53f};
    const float normValues_[3] = {1.0f / 58.395f, 1.0f / 57.12f, 1.0f / 57.375f};
};

// Probability map (float) and binarised, dilated map (8-bit) of the same size -> boxes grown
// by unclipRatio. A cropUnclipRatio above 0 that differs from it also gives every box the
// corners of the region to cut out for recognition, grown by that ratio.
std::vector<TextBox> extractTextBoxes(const cv::Mat &probabilityMap, const cv::Mat &dilatedMap, const ScaleParam &scale,
                                      float boxScoreThreshold, float unclipRatio, float cropUnclipRatio = 0.0f);
// Probabilities to bytes, saturating at 0 and 255 (a model may overshoot its range).
cv::Mat probabilityToBytes(const cv::Mat &probabilityMap);
