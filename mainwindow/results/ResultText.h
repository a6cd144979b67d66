#pragma once
#include "engine/OcrBlock.h"

#include <QString>

#include <vector>

// How recognised blocks become the text the window shows. Pure functions; the window only
// puts their answers on screen.

// Each block with text, followed by its end; blocks without text add nothing, not even
// their end.
QString shownBlockText(const std::vector<OcrBlock> &blocks);

// The text shown for a plain recognition: the digit-repaired text, or, when the content is
// recognised as a table or a document type, its Markdown table or field listing.
QString plainResultText(const std::vector<OcrBlock> &blocks);

// The text handed to field extraction: every block's text on its own line, digit-repaired.
QString structuredSourceText(const std::vector<OcrBlock> &blocks);

// The name of an orientation class: 0 upright, 1 turned by 180 degrees.
QString orientationName(int angle);

// The coordinate view: the tidied text ("plain", what auto-copy takes) and the full view
// with one detail entry per block that has a four-corner box ("shown").
struct BlocksView {
    QString plain;
    QString shown;
};
BlocksView buildBlocksView(const std::vector<OcrBlock> &blocks);

// The clean-up every shown text gets.
QString tidyResultText(const QString &text);
