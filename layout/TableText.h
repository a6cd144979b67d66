#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

#include "engine/OcrBlock.h"

// Conversions between the forms a table takes in the program: result text (cells split by
// tabs, runs of spaces or pipes, one row per line), Markdown table text, CSV and rows of
// cells. Markdown rows ("| a | b |") are read cell for cell: split only at pipes not
// escaped as "\|", empty cells kept.

// Rows of equal width (at least two rows of at least two cells), or empty.
QVector<QStringList> parseTextTable(const QString &text);

// The table grid of the blocks as Markdown; without a grid, the trimmed block texts one
// per line (plain text, not a table).
QString blocksToMarkdownTable(const std::vector<OcrBlock> &blocks);

// Each non-blank line as a Markdown row, with a separator after the first; the input
// unchanged when it has no non-blank line.
QString textToMarkdownTable(const QString &text);

// Every cell double-quoted, rows joined by "\r\n"; empty when no line holds anything.
QString textToCsv(const QString &text);

// Rows of cells as CSV, cell for cell: every cell double-quoted (empty ones too, so a row
// keeps its columns), rows joined by "\r\n", no line end after the last row.
QString rowsToCsv(const QVector<QStringList> &rows);
