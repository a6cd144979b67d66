#pragma once
#include "EmbeddedModels.h"
#include "EngineTypes.h"
#include "ModelSession.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Decides whether a text line stands upright or is turned by 180 degrees.
class AngleNet {
public:
    // The input our orientation model was trained on: height 48, width from the line's
    // aspect ratio capped at 192 and zero-padded on the right, (v - 127.5) / 127.5 in the
    // image's own channel order.
    static constexpr int kInputHeight = 48;
    static constexpr int kInputWidth = 192;
    static constexpr float kMean = 127.5f;
    static constexpr float kNorm = 1.0f / 127.5f;

    AngleNet();
    void setThreadCount(int n) { session_.setThreadCount(n); }
    // An ONNX model.
    void loadFromMemory(const void *data, size_t size);
    // The model the library carries; the load's lines go to *log when given (ModelLoading.h).
    void loadEmbedded(const EmbeddedModel &model, std::string *log = nullptr);
    void loadFromFile(const std::string &path);
    const ModelSession &session() const { return session_; }
    ModelSession &session() { return session_; }

    AngleResult classify(const cv::Mat &image) const;
    // The lines in one run of the model, one result each in their order. A run over a batch
    // costs less per line than a run per line: the model's weights are read once for the batch
    // and each layer's work comes in larger pieces. Every image must be a line image.
    std::vector<AngleResult> classify(const cv::Mat *const *images, size_t count) const;
    // The model input for a line image, planar 3 x kInputHeight x kInputWidth.
    static std::vector<float> prepareInput(const cv::Mat &image);
    // The same written to input, which holds 3 x kInputHeight x kInputWidth values.
    static void prepareInput(const cv::Mat &image, float *input);
    // Class 1 only when its output is strictly greater.
    static AngleResult decide(float upright, float turned);

private:
    ModelSession session_;
};
