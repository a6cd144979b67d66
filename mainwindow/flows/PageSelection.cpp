/*
 * Turns the user's page text into zero-based page indexes and tidies such lists.
 * parsePageSelection reads comma-separated single numbers and "a-b" ranges and drops anything that
 * falls outside the document. collapseRepeatedPages keeps the written order and only folds
 * adjacent repeats, while sortedUniquePages gives an ascending set.
 */
#include "mainwindow/flows/PageSelection.h"

#include <QStringList>

#include <algorithm>

namespace {

// A page number as the user wrote it; anything that is not a base-10 integer counts as 0.
int pageNumber(const QString &piece)
{
    bool ok = false;
    // Text that is not a whole base-10 number, including one too large for an int, fails here and
    // becomes 0; every caller rejects 0, since pages start at 1.
    const int n = piece.trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

}  // namespace

QVector<int> parsePageSelection(const QString &text, int pageCount)
{
    QString spec = text.trimmed();
    spec.replace(QStringLiteral("，"), QStringLiteral(","));
    QVector<int> pages;
    // Empty text or "all" in any case selects every page; a pageCount of 0 gives an empty list.
    if (spec.isEmpty() || spec.toLower() == QLatin1String("all")) {
        for (int i = 0; i < pageCount; ++i)
            pages << i;
        return pages;
    }
    const QStringList parts = spec.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &rawPart : parts) {
        const QString part = rawPart.trimmed();
        if (!part.contains(QLatin1Char('-'))) {
            const int n = pageNumber(part);
            // With pageCount 5, "3" gives index 2, while "9" or "0" gives nothing.
            if (n >= 1 && n <= pageCount)
                pages << n - 1;
            continue;
        }
        // Empty pieces are skipped, so "-5" and "3-" leave one piece and are dropped, "1-2-3"
        // leaves three and is dropped, and "3--5" reads as 3 to 5.
        const QStringList ends = part.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (ends.size() != 2)
            continue;
        const int first = pageNumber(ends[0]);
        const int last = pageNumber(ends[1]);
        // A reversed range such as "5-3" is dropped whole, not swapped.
        if (first <= 0 || last <= 0 || first > last)
            continue;
        // The range is clipped at pageCount: with 5 pages, "4-9" gives indexes 3 and 4, and "7-9"
        // gives nothing.
        for (int n = first; n <= last && n <= pageCount; ++n)
            pages << n - 1;
    }
    return pages;
}

QVector<int> collapseRepeatedPages(const QVector<int> &pages)
{
    QVector<int> out;
    for (int p : pages)
        if (out.isEmpty() || out.last() != p)
            out << p;
    return out;
}

QVector<int> sortedUniquePages(const QVector<int> &pages)
{
    QVector<int> out = pages;
    std::sort(out.begin(), out.end());
    // After sorting, unique drops every repeat: [2,0,2] becomes [0,2].
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
