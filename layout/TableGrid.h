#pragma once
#include <QStringList>
#include <QVector>
#include <vector>

#include "engine/OcrBlock.h"

// Rebuilds a ruled table from recognised blocks using only their boxes and texts.
// Returns rows of equal length (at least two rows of at least two cells, top row first),
// or an empty vector when the blocks do not look like a table.
QVector<QStringList> buildTableGrid(const std::vector<OcrBlock> &blocks);

// Median of the values (mean of the two middle ones for an even count); fallback when empty.
double medianOrDefault(QVector<double> values, double fallback);
