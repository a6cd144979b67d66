#pragma once
#include "karvo_ocr.h"

// Detection options after defaults and limits have been applied.
struct DetectParams {
    int padding = 50;
    int maxSideLength = 1024;
    float boxScoreThreshold = 0.6f;
    float boxThreshold = 0.3f;
    float unclipRatio = 2.0f;
    // Growth of the region cut out for recognition when it differs from the reported box's;
    // 0 or less: the same as unclipRatio. Not reachable through the C option record.
    float cropUnclipRatio = 0.0f;
};

// Turns a caller's option record (null for all defaults) into values the pipeline can trust.
DetectParams resolveOptions(const OcrOptions *options);
