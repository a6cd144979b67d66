#pragma once
#include "engine/OcrBlock.h"
#include "layout/Nbbox.h"

// What the column analysis (GapTree) and the judgement of its gaps (TableGaps) both work on:
// the blocks of a row, and the strips of white space running down through rows.

struct GapTreeItem {
    Nbbox bbox;
    OcrBlock *tb = nullptr;
};

// An x interval free of blocks over a run of rows (row indices inclusive).
struct GapRecord {
    double left = 0.0;
    double right = 0.0;
    int startRow = 0;
    int endRow = 0;
};
