#pragma once
#include "karvo_ocr.h"

// Detection options after defaults and limits have been applied.
struct DetectParams {
    int padding = 50;
    int maxSideLength = kMaxSideLength;
    float boxScoreThreshold = 0.6f;
    float boxThreshold = 0.3f;
    float unclipRatio = 2.0f;
    // Growth of the region cut out for recognition when it differs from the reported box's;
    // 0 or less: the same as unclipRatio. Not reachable through the C option record.
    float cropUnclipRatio = 0.0f;
    // The smallest scale at which one run over the whole picture is trusted. Where
    // maxSideLength would shrink a picture further, its text shrinks below what the detector
    // finds (a 20-point line of a 4K screen becomes 7 pixels high), and the picture is read at
    // tileScale instead, in tiles. An A4 page at 150 dpi (0.61) and a Full HD screen (0.56) are
    // still read in one run.
    float legibleScale = kLegibleScale;
    // The scale of a picture read in tiles: about that of an A4 page at 150 dpi, at which the
    // detector finds the lines of 11-point text of a screen (0.5 lost some).
    float tileScale = kTileScale;
    // The side of the largest square tile the detector reads in one run: its area bounds the
    // memory of a run (768 x 768 is a little less than an A4 page's single run). A tile may be
    // longer and narrower with the same area.
    int tileSide = kTileSide;

    static constexpr int kMaxSideLength = 1024;
    static constexpr float kLegibleScale = 0.5f;
    static constexpr float kTileScale = 0.6f;
    static constexpr int kTileSide = 768;
};

// Turns a caller's option record (null for all defaults) into values the pipeline can trust.
DetectParams resolveOptions(const OcrOptions *options);
