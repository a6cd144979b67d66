#pragma once
#include "engine/OcrBlock.h"

#include <string>
#include <vector>

// The text-click automation's pure core: where in a block a searched text lies, and the point
// of a box or of matched characters that an action uses. Boxes are eight ints, corners in the
// order top-left, top-right, bottom-right, bottom-left.

enum class ClickLocation : int { Center = 0, TopLeft = 1, TopRight = 2, BottomLeft = 3, BottomRight = 4 };
enum class MouseAction : int { Move = 0, LeftClick = 1, DoubleClick = 2, RightClick = 3 };

// "center"/"中心", "topleft"/"左上", "topright"/"右上", "bottomleft"/"左下", "bottomright"/"右下"
// (exact, case-sensitive); anything else is the centre.
ClickLocation parseClickLocation(const std::string &name);

// Characters are UTF-8 lead bytes; letters compare after lower-casing A-Z only.
int utf8CharCount(const std::string &text);
std::string asciiLower(const std::string &text);

// The point of the characters s..e (from 0) of a block whose characters are taken as equally
// wide along the top and bottom edges.
void charSpanPoint(const int box[8], ClickLocation location, const std::string &blockText, int s, int e, int &x,
                   int &y);
// "x,y" of a corner of the box, or of the mean of its corners for the centre.
std::string boxPointText(const int box[8], ClickLocation location);
std::string pointText(int x, int y);

// Box of a block as eight values, zeros where the block has none; eight zeros out of range.
void blockBoxValues(const std::vector<OcrBlock> &blocks, int i, int out[8]);
// Whether some block's text holds text as a plain byte substring (case-sensitive).
bool blocksContain(const std::vector<OcrBlock> &blocks, const std::string &text);

// The occurrence-th block (1 = first; less than 1 means 1) whose text holds text, ASCII letters
// compared without case; a block counts once however often it holds the text. Gives the point
// of the first match in that block. An empty text matches nothing: it would otherwise pick
// whatever block happens to come first.
bool findTextInBlocks(const std::vector<OcrBlock> &blocks, const std::string &text, int occurrence,
                      ClickLocation location, int &x, int &y);
