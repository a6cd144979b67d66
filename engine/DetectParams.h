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
    // The smallest scale at which one run over the whole picture is trusted without looking
    // at its text: an A4 page at 150 dpi (0.61) and a Full HD screen (0.56). Where maxSideLength
    // shrinks a picture further, its text may shrink below what the detector finds (a 20-point
    // line of a 4K screen becomes 7 pixels high), and the picture is read at tileScale in
    // tiles, unless the one run shows its text legible (legibleInOneRun). 0 when the caller
    // chose maxSideLength: that one run is what they asked for.
    float legibleScale = kLegibleScale;
    // The least height, in detector pixels, of the text of a run kept below legibleScale
    // (medianTextHeight): the manual's pages at 150 dpi measure 9.6 to 12.7 in their one run,
    // and at 300 dpi (scale 0.31) the same; a 4K screen of 20-point text, whose one run loses a
    // line and reads a third of the rest wrongly, 7.4; a 1080 x 3000 screenshot of it 7.1.
    float legibleTextHeight = kLegibleTextHeight;
    // The scale of a picture read in tiles: about that of an A4 page at 150 dpi, at which the
    // detector finds the lines of 11-point text of a screen (0.5 lost some).
    float tileScale = kTileScale;
    // The side of the largest square tile the detector reads in one run: its area bounds the
    // memory of a run (768 x 768 is a little less than an A4 page's single run). A tile may be
    // longer and narrower with the same area.
    int tileSide = kTileSide;
    // How many times the scale of a run the lines it scored just under boxScoreThreshold are
    // looked at again (FaintLines.h); 0 when they are not, as when the caller chose
    // maxSideLength. Twice found 59 of 71 such lines on 24 manual pages, clean and scanned,
    // at 24 ms a line; 1.5 times 46; 2.5 times 66 at 42 ms.
    float faintLineZoom = kFaintLineZoom;
    // The widest gap within one line, in heights of the line, across which the pieces the
    // detector gave of it are joined and read as one line (LinePieces.h); 0 joins nothing. On
    // code, terminal and table shots at device scales 1 to 2 (boxes as the program cuts them,
    // unclipRatio 1) exact lines went from 123 of 258 to 162 with 3.5, 174 with 5, 177 with 7;
    // 5 leaves a table's empty cells (5.6) apart.
    float lineReach = kLineReach;

    static constexpr int kMaxSideLength = 1024;
    static constexpr float kLegibleScale = 0.5f;
    static constexpr float kLegibleTextHeight = 8.5f;
    static constexpr float kTileScale = 0.6f;
    static constexpr int kTileSide = 768;
    static constexpr float kFaintLineZoom = 2.0f;
    static constexpr float kLineReach = 5.0f;
};

// Turns a caller's option record (null for all defaults) into values the pipeline can trust.
DetectParams resolveOptions(const OcrOptions *options);
