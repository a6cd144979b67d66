#pragma once
#include "EngineTypes.h"

class PaddedPicture;

#include <vector>

// The detector splits a line where its gap is wide for the text around it: the blanks of
// monospace code and terminals (`words = ['cat', 'window']`), a table's cells, a listing's
// line numbers beside their code, a `>>>` prompt. Each piece would then be read as a line of
// its own, in the order the detector found them, which is not the order along the row.
//
// Pieces that stand on one row (their facing ends share a middle and a height) are joined into
// one box when the gap between them is within the line's reach, and read as one line. A gap
// between two columns (of prose, of a table of contents, of a table without rules) is not
// within a line's reach however narrow: no piece of the rows around crosses some part of it,
// and they hold pieces on both sides of it. A table's gaps hold its bars, or its rules cross
// them, and its rows are read whole, bars and all; a table whose cells have borders drawn
// round them keeps its cells apart where the borders run on through the rows, or box a row
// alone, and is read a row at a time, its borders painted over, where each row's cells have
// borders of their own. A box drawn round one piece of a row alone (a button beside its label)
// joins it to the row, each piece read from its own crop so that the box's side is read as no
// character. The joined box says how it is read (TextBox::parts, between, sideBySide, blanks).

// A piece at most this many heights long that starts its row (a line number, a `>>>` prompt,
// an option's `-b,`) is read with the line on its right, whatever stands above and below.
constexpr double kShortPiece = 3.0;
// Such a piece in a column of them, most with a line on their right (a listing's numbers),
// reaches kShortPieceReach times as far as a line's other pieces: a listing's code may stand
// many blanks of indent away from its number.
constexpr double kShortPieceReach = 3.0;
// How far above and below a gap, in heights of its line, the rows are looked at for a gutter.
constexpr double kGutterRows = 4.0;
// How far above and below a gap, in heights of its line, a piece that crosses it closes it.
constexpr double kCrossingRows = 1.5;
// A column of a gap that differs from the gap's background by more than kBarContrast grey
// levels over kBarShare of the height its two pieces share is a table's bar.
constexpr int kBarContrast = 60;
constexpr double kBarShare = 0.7;
// A gap that holds a table's typed bar reaches kBarReach times as far as the line's reach: an
// empty cell between two bars.
constexpr double kBarReach = 2.0;
// A typed bar at a piece's facing end is looked for within kBarInside of that height of the
// end, a stroke no wider than kBarBlank of it with as much blank on both sides.
constexpr double kBarInside = 0.6;
constexpr double kBarBlank = 0.15;
// A bar whose ink runs on more than kRuleOverrun of that height both above and below it, and
// more than kRuleReach of it on one side (into the next row), is a cell's border drawn in the
// picture, not a typed bar (whose glyph may stand out of a tight box a little at either end):
// the gap it stands in parts two cells; so does a bar that a line drawn across at one of its
// ends, kRuleReach long, makes a box of.
constexpr double kRuleOverrun = 0.15;
constexpr double kRuleReach = 1.0;
// The blank between two pieces of a line set side by side to be read, in heights of the line.
constexpr double kPieceSpacing = 0.6;
// The narrowest gutter between columns, in heights of their lines.
constexpr double kGutterWidth = 0.5;

// The boxes of one row within reach (the widest gap, in heights of the line) of each other
// joined, each joined box where the first of its pieces stood; the rest in their order. A
// reach of 0 or less joins nothing. The picture the boxes are in (may be null) shows which
// gaps hold a table's bars.
std::vector<TextBox> joinLinePieces(std::vector<TextBox> boxes, double reach, const PaddedPicture *picture);
