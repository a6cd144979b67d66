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
    // Borders drawn between the cells of a table's row read as one line: painted over in the
    // shade around them before the line is read, as no part of its text.
    struct Blank {
        cv::Rect area;
        cv::Vec3b shade;
    };
    std::vector<Blank> blanks;
    // A line joined from pieces that the detector gave apart across wide blanks is read piece
    // by piece, left to right, each as the detector boxed it; `between` holds what stands
    // between two pieces (a blank, or a table's bars typed in the gap). Empty when the box is
    // read whole.
    std::vector<TextBox> parts;
    std::vector<std::string> between;
    // A line without bars is read whole, its pieces cut out and set side by side a blank apart
    // (a wide blank read within a line changes the blanks read in the rest of it).
    bool sideBySide = false;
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
