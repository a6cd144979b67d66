#pragma once
#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Relation between the padded image and the detector input.
struct ScaleParam {
    int srcW = 0;
    int srcH = 0;
    int dstW = 0;  // multiple of 32, at least 32
    int dstH = 0;
    float ratioW = 1.0f;
    float ratioH = 1.0f;
};

// One detected text region: four corners (top-left, top-right, bottom-right, bottom-left)
// in pixels of the padded image, and the mean text probability inside it.
struct TextBox {
    std::vector<cv::Point> points;
    float score = 0.0f;
    // The region cut out for recognition when it is grown more than the reported box; empty
    // when it is the reported box itself.
    std::vector<cv::Point> cropPoints;
};

// Orientation of one line: 0 upright, 1 turned by 180 degrees. The model's outputs for
// both classes are kept so the pipeline can report the class it finally used.
struct AngleResult {
    int index = 0;
    float score = 0.0f;
    float scores[2] = {0.0f, 0.0f};
};

// The reading of one line image.
struct TextLine {
    std::string text;
    std::vector<float> charScores;
    double time = 0.0;
};

struct EngineBlock {
    std::vector<cv::Point> points;
    float boxScore = 0.0f;
    int angleIndex = 0;
    float angleScore = 0.0f;
    std::string text;
    std::vector<float> charScores;
};

struct EngineResult {
    std::vector<EngineBlock> blocks;
    std::string text;  // every block's text followed by "\n"
};
