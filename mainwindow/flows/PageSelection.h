#pragma once
#include <QString>
#include <QVector>

// Which pages of a PDF the user asked for, as the PDF and batch flows read the page text.

// Zero-based page indexes named by the user's text ("all", "1, 3-5", full-width commas),
// in the order written; pages outside 1..pageCount are dropped, repeats are kept.
QVector<int> parsePageSelection(const QString &text, int pageCount);
// Runs of equal neighbours collapsed into one entry, order kept.
QVector<int> collapseRepeatedPages(const QVector<int> &pages);
// Ascending, each page once.
QVector<int> sortedUniquePages(const QVector<int> &pages);
