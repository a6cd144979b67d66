#pragma once
#include "engine/OcrBlock.h"

#include <QString>
#include <QVector>

#include <vector>

// The pieces the PDF and batch flows share: which pages the user asked for (GUI thread), and
// what text one rendered page or image file gives (on the flow's worker).

// Zero-based page indexes named by the user's text ("all", "1, 3-5", full-width commas),
// in the order written; pages outside 1..pageCount are dropped, repeats are kept.
QVector<int> parsePageSelection(const QString &text, int pageCount);
// Runs of equal neighbours collapsed into one entry, order kept.
QVector<int> collapseRepeatedPages(const QVector<int> &pages);
// Ascending, each page once.
QVector<int> sortedUniquePages(const QVector<int> &pages);

// Pages of the PDF at path, or -1 when it cannot be opened. Leaves no document open.
int pdfPageCount(const QString &path);

// The text of one page or image file: the Markdown table of the blocks for the "table_grid"
// strategy (table), else every non-empty block text followed by its end.
QString pageText(const std::vector<OcrBlock> &blocks, bool table);
