#pragma once
#include "DetectParams.h"
#include "EngineTypes.h"
#include "PaddedPicture.h"

#include <cstddef>
#include <vector>

// Whether a picture's text is large enough in one detector run, judged from what that run
// found.

// The height of text in the picture's own pixels, measured on the lines a detector run found:
// for each line, the rows through its middle that hold ink, counted in the picture rather than
// in the detector's map, where a line shrunk to a few pixels measures about the same whatever
// its size. The median over the lines; 0 when no line could be measured.
float medianTextHeight(const PaddedPicture &padded, const std::vector<TextBox> &boxes);

// Whether the boxes of one run at the given scale (detector pixels per picture pixel) can be
// trusted: it found lines, its text measures at least params.legibleTextHeight detector pixels,
// and it left few regions too faint to keep (the sign of text smaller than the lines it kept).
bool legibleInOneRun(const PaddedPicture &padded, const std::vector<TextBox> &boxes, size_t lowScoreRegions,
                     float scale, const DetectParams &params);
