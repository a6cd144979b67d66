#pragma once
#include "EmbeddedModels.h"
#include "EngineTypes.h"
#include "ModelSession.h"
#include "PlanarInput.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The text detector: a probability map of text per pixel, cut into rotated boxes.
class DbNet {
public:
    DbNet();
    void setThreadCount(int n) { session_.setThreadCount(n); }
    // An ONNX model.
    void loadFromMemory(const void *data, size_t size);
    // The model the library carries; the load's lines go to *log when given (ModelLoading.h).
    void loadEmbedded(const EmbeddedModel &model, std::string *log = nullptr);
    void loadFromFile(const std::string &path);
    const ModelSession &session() const { return session_; }
    ModelSession &session() { return session_; }

    // Boxes in pixels of the given (padded) image, in the reverse of the contour order. An
    // image moved in is let go once the model's input is made, before the run. map, when
    // given, receives the run's probability map as bytes.
    std::vector<TextBox> getTextBoxes(cv::Mat image, const ScaleParam &scale, float boxScoreThreshold,
                                      float boxThreshold, float unclipRatio, float cropUnclipRatio = 0.0f,
                                      size_t *lowScoreRegions = nullptr, std::vector<cv::Rect> *faintLines = nullptr,
                                      cv::Mat *map = nullptr) const;

    // The text probability of every pixel of an input already at the detector's size (both
    // sides multiples of 32), as bytes 0-255.
    cv::Mat probabilityBytes(const cv::Mat &input) const;

private:
    // The model's input from a picture at the detector's size.
    PlanarBuffer planarInput(const cv::Mat &input) const;
    // One run; the map is read in place in the output.
    ModelOutput run(const PlanarBuffer &planar, int channels, cv::Size size, cv::Mat &probabilityMap) const;

    ModelSession session_;
    const float meanValues_[3] = {123.675f, 116.28f, 103.53f};
    const float normValues_[3] = {1.0f / 58.395f, 1.0f / 57.12f, 1.0f / 57.375f};
};

// Noisy images can yield thousands of specks; beyond this many regions per detector run of
// the largest size the work would grow without bound for no useful text.
constexpr size_t kMaxContoursPerRun = 1000;

// Probability map (float, or bytes 0-255) and binarised, dilated map (8-bit) of the same size
// -> boxes grown by unclipRatio, of the first maxContours regions. A cropUnclipRatio above 0
// that differs from it also gives every box the corners of the region to cut out for
// recognition, grown by that ratio. lowScoreRegions receives the number of regions scored
// below boxScoreThreshold; faintLines the bounds, in pixels of the source image, of those
// among them that look like a line just missed (kFaintLineFloor, FaintLineShape.h).
std::vector<TextBox> extractTextBoxes(const cv::Mat &probabilityMap, const cv::Mat &dilatedMap, const ScaleParam &scale,
                                      float boxScoreThreshold, float unclipRatio, float cropUnclipRatio = 0.0f,
                                      size_t maxContours = kMaxContoursPerRun, size_t *lowScoreRegions = nullptr,
                                      std::vector<cv::Rect> *faintLines = nullptr);
// The binarised map thickened a little, whose regions become the boxes.
cv::Mat dilatedTextMap(const cv::Mat &probabilityBytes, float boxThreshold);
// Probabilities to bytes, saturating at 0 and 255 (a model may overshoot its range).
cv::Mat probabilityToBytes(const cv::Mat &probabilityMap);
