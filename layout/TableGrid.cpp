/*
 * Rebuilds a table from the boxes and texts of recognised blocks. Each usable block becomes an
 * axis-aligned item, and the tolerances scale with the median item height and width. Items sorted
 * top to bottom are clustered into rows by a running mean of their vertical centres. Separately,
 * items sorted left to right are clustered into column anchors by their left edges. Each row's
 * items then fill the cell of their nearest anchor, and empty columns on the right are cut.
 */
#include "layout/TableGrid.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/StableSort.h"

namespace {

struct GridItem {
    QString text;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double centerX = 0;
    double centerY = 0;
    double width = 0;
    double height = 0;
};

// Blocks with no text, fewer than four corners or a degenerate box cannot place a cell.
bool makeItem(const OcrBlock &block, GridItem &item)
{
    const QString text = QString::fromUtf8(block.text.c_str()).trimmed();
    if (text.isEmpty() || block.box.size() < 8)
        return false;
    int minX = std::numeric_limits<int>::max();
    int minY = std::numeric_limits<int>::max();
    int maxX = std::numeric_limits<int>::min();
    int maxY = std::numeric_limits<int>::min();
    // An odd trailing value is ignored: nine values give four corner pairs.
    const size_t pairs = block.box.size() / 2;
    for (size_t p = 0; p < pairs; ++p) {
        const int x = block.box[2 * p];
        const int y = block.box[2 * p + 1];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // A box with no width or no height is rejected, for example all corners on one x.
    if (!(minX < maxX) || !(minY < maxY))
        return false;
    item.text = text;
    item.left = minX;
    item.top = minY;
    item.right = maxX;
    item.bottom = maxY;
    // In doubles: the difference of two extreme ints would overflow an int.
    item.centerX = (item.left + item.right) / 2.0;
    item.centerY = (item.top + item.bottom) / 2.0;
    item.width = item.right - item.left;
    item.height = item.bottom - item.top;
    return true;
}

// Centres within 1 px count as one line and fall back to the left edge, so that jitter
// of a pixel does not scramble a row. Not transitive: see stableSortBy.
bool rowOrderLess(const GridItem &a, const GridItem &b)
{
    const double dy = std::abs(a.centerY - b.centerY);
    // Centres at 100 and 100.8 differ by 0.8, so the left edges decide.
    if (dy > 1.0)
        return a.centerY < b.centerY;
    return a.left < b.left;
}

bool columnOrderLess(const GridItem &a, const GridItem &b)
{
    const double dx = std::abs(a.left - b.left);
    if (dx > 1.0)
        return a.left < b.left;
    return a.centerY < b.centerY;
}

}  // namespace

// Takes the values by copy, so sorting leaves the caller's vector untouched. For example, 4, 10,
// 6, 8 sorts to 4, 6, 8, 10 and gives 7.
double medianOrDefault(QVector<double> values, double fallback)
{
    if (values.isEmpty())
        return fallback;
    std::sort(values.begin(), values.end());
    const int count = values.size();
    if (count % 2 == 1)
        return values[count / 2];
    return (values[count / 2 - 1] + values[count / 2]) / 2.0;
}

QVector<QStringList> buildTableGrid(const std::vector<OcrBlock> &blocks)
{
    QVector<GridItem> items;
    items.reserve(int(blocks.size()));
    for (const OcrBlock &block : blocks) {
        GridItem item;
        if (makeItem(block, item))
            items.append(item);
    }
    // Fewer than four items cannot fill two rows of two cells.
    if (items.size() < 4)
        return {};

    QVector<double> heights;
    QVector<double> widths;
    heights.reserve(items.size());
    widths.reserve(items.size());
    for (const GridItem &item : items) {
        heights.append(item.height);
        widths.append(item.width);
    }
    // A median height of 20 gives 15; a median of 8 gives 6, which is raised to the floor of 8.
    const double rowTolerance = std::max(0.75 * medianOrDefault(heights, 16.0), 8.0);
    // A median width of 100 gives 65; a median of 20 gives 13, which is raised to 18.
    const double columnTolerance = std::max(0.65 * medianOrDefault(widths, 60.0), 18.0);

    // Items arrive top first, so rows open in top-to-bottom order and the table keeps that order.
    stableSortBy(items, rowOrderLess);

    // Rows keep their opening order; a later row wins ties so that an item exactly between
    // two lines joins the lower, more recently opened one.
    QVector<QVector<GridItem>> rows;
    QVector<double> rowCenters;
    for (const GridItem &item : items) {
        double best = rowTolerance;
        int chosen = -1;
        for (int r = 0; r < rows.size(); ++r) {
            const double distance = std::abs(item.centerY - rowCenters[r]);
            if (distance <= best) {
                best = distance;
                chosen = r;
            }
        }
        if (chosen >= 0) {
            QVector<GridItem> &row = rows[chosen];
            row.append(item);
            const double n = row.size();
            // Running mean of the row's centres: centres 100 and 104 give 102, and a third item at
            // 106 gives (2 × 102 + 106) / 3 ≈ 103.3.
            rowCenters[chosen] = ((n - 1) * rowCenters[chosen] + item.centerY) / n;
        } else {
            rows.append(QVector<GridItem>{item});
            rowCenters.append(item.centerY);
        }
    }
    for (QVector<GridItem> &row : rows)
        std::stable_sort(row.begin(), row.end(), [](const GridItem &a, const GridItem &b) { return a.left < b.left; });

    QVector<GridItem> byColumn = items;
    stableSortBy(byColumn, columnOrderLess);
    QVector<double> anchors;
    for (const GridItem &item : byColumn) {
        double best = columnTolerance;
        int chosen = -1;
        for (int a = 0; a < anchors.size(); ++a) {
            const double distance = std::abs(item.left - anchors[a]);
            if (distance <= best) {
                best = distance;
                chosen = a;
            }
        }
        if (chosen >= 0)
            anchors[chosen] = (anchors[chosen] + item.left) / 2.0;
        else
            anchors.append(item.left);
    }
    // Column indices then run left to right.
    std::sort(anchors.begin(), anchors.end());

    // A single row or a single column is no table.
    if (rows.size() < 2 || anchors.size() < 2)
        return {};

    QVector<QStringList> table;
    for (const QVector<GridItem> &row : rows) {
        QStringList cells;
        for (int a = 0; a < anchors.size(); ++a)
            cells.append(QString());
        for (const GridItem &item : row) {
            // No tolerance here: every item lands somewhere; of two equally near anchors
            // the left one wins.
            int nearest = 0;
            double nearestDistance = std::abs(item.left - anchors[0]);
            for (int a = 1; a < anchors.size(); ++a) {
                const double distance = std::abs(item.left - anchors[a]);
                if (distance < nearestDistance) {
                    nearestDistance = distance;
                    nearest = a;
                }
            }
            QString &cell = cells[nearest];
            if (cell.isEmpty())
                cell = item.text;
            else
                cell += QLatin1Char(' ') + item.text;
        }
        const bool hasText =
            std::any_of(cells.cbegin(), cells.cend(), [](const QString &c) { return !c.trimmed().isEmpty(); });
        if (hasText)
            table.append(cells);
    }
    if (table.size() < 2)
        return {};

    // One past the rightmost column that holds text in any row; columns beyond it hold nothing and
    // are cut.
    int usedWidth = 0;
    for (const QStringList &cells : table) {
        for (int c = cells.size() - 1; c >= 0; --c) {
            if (!cells[c].trimmed().isEmpty()) {
                usedWidth = std::max(usedWidth, c + 1);
                break;
            }
        }
    }
    if (usedWidth < 2)
        return {};
    // Every row gets exactly usedWidth cells, so the rows have equal length.
    for (QStringList &cells : table) {
        while (cells.size() < usedWidth)
            cells.append(QString());
        while (cells.size() > usedWidth)
            cells.removeLast();
    }
    return table;
}
