#pragma once
#include <QStringList>
#include <QVector>
#include <ostream>
#include <string>
#include <vector>

#include "engine/OcrBlock.h"

// A block whose box runs clockwise from the top-left corner; skew lowers the right-hand
// corners by that many pixels, as a slightly rotated scan does.
inline OcrBlock makeBlock(const std::string &text, int left, int top, int width, int height, int skew = 0)
{
    OcrBlock block;
    block.text = text;
    block.box = {left, top, left + width, top + skew, left + width, top + height + skew, left, top + height};
    return block;
}

using Rows = QVector<QStringList>;

inline void PrintTo(const Rows &rows, std::ostream *os)
{
    *os << "{";
    for (const QStringList &row : rows) {
        *os << " [";
        for (int i = 0; i < row.size(); ++i)
            *os << (i ? ", " : "") << '"' << row[i].toStdString() << '"';
        *os << "]";
    }
    *os << " }";
}

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
