#pragma once
#include "engine/OcrBlock.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <string>
#include <vector>

class EngineHolder;

// The pieces the PDF and batch flows share: which pages the user asked for (GUI thread), and
// how one rendered page or image file becomes text (on the flow's worker).

// Zero-based page indexes named by the user's text ("all", "1, 3-5", full-width commas),
// in the order written; pages outside 1..pageCount are dropped, repeats are kept.
QVector<int> parsePageSelection(const QString &text, int pageCount);
// Runs of equal neighbours collapsed into one entry, order kept.
QVector<int> collapseRepeatedPages(const QVector<int> &pages);
// Ascending, each page once.
QVector<int> sortedUniquePages(const QVector<int> &pages);

// Pages of the PDF at path, or -1 when it cannot be opened. Leaves no document open.
int pdfPageCount(const QString &path);

// What recognising one page or image gave.
struct PageOutcome {
    enum Status { Recognised, EngineBusy, Failed };
    Status status = Failed;
    QImage opaque;                 // the image as recognised: transparency flattened onto white
    std::vector<OcrBlock> blocks;  // after layout, when layout ran
    QString text;
    QString error;                 // why it failed
};

// Flattens the image, recognises it with the engine (never waiting for it: a busy engine
// is reported as such), lays the blocks out and builds the page text: the Markdown table of
// the blocks for the "table_grid" strategy, else every non-empty block text followed by its
// end. Never throws.
PageOutcome recognizePage(EngineHolder &engine, const QImage &image, bool layoutMode,
                          const std::string &strategy);

