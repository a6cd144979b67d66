#pragma once
#include <vector>

#include "layout/GapRows.h"

// Of the gaps that the column analysis found (ordered by left edge, the page's left margin
// first and its right margin last), the ones that separate columns of running text.
//
// A gap beside table cells is no column gap: a reader takes the cells of a table row, or a
// heading of a table of contents with its number and its page, together. Running text shows
// in its blocks: they are long (many line heights), or they fill their column from edge to
// edge (justified lines). Table cells are short and ragged. So a gap stays when the blocks
// on either side of it, row by row over the rows it spans, read as running text, and goes
// otherwise. Gaps go in rounds, the cells beside the dropped gaps merging, because a gap
// between two very short cells (a column of page numbers beside a column of section
// numbers) can only be judged once those cells have joined their neighbours: two columns of
// a table of contents, or one table.
//
// rows: the blocks of each row, ordered by left edge. The margins are always kept.
std::vector<GapRecord> keepColumnGaps(const std::vector<std::vector<GapTreeItem>> &rows, std::vector<GapRecord> gaps);
