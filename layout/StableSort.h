#pragma once
#include <QVector>
#include <algorithm>

// Stable merge sort that stays well defined for comparisons that are not strict weak
// orders. The grid's row and column orders treat keys within 1 px as equal and then
// compare a second key, which is not transitive on skewed tables; std::sort is undefined
// (and reads out of bounds in practice) with such a comparison. Every access here is
// bounded by the index ranges, whatever the comparison answers.
template <typename T, typename Less>
void stableSortBy(QVector<T> &items, Less less)
{
    const int n = items.size();
    if (n < 2)
        return;
    QVector<T> buffer(n);
    QVector<T> *from = &items;
    QVector<T> *to = &buffer;
    for (int width = 1; width < n; width *= 2) {
        const T *src = from->constData();
        T *dst = to->data();
        for (int lo = 0; lo < n; lo += 2 * width) {
            const int mid = std::min(lo + width, n);
            const int hi = std::min(lo + 2 * width, n);
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // Take from the right run only when it is strictly smaller: keeps ties stable.
                if (less(src[j], src[i]))
                    dst[k++] = src[j++];
                else
                    dst[k++] = src[i++];
            }
            while (i < mid)
                dst[k++] = src[i++];
            while (j < hi)
                dst[k++] = src[j++];
        }
        std::swap(from, to);
    }
    if (from != &items)
        items = *from;
}
