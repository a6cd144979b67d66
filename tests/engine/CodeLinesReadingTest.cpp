// Lines of code, terminals and tables that the detector gives in pieces, drawn as a screen at
// device scale 2 shows them and read through the program's engine holder: one line each, in
// the order drawn, line numbers, prompts and a table's bars with their line.
#include "ReadingSuite.h"
#include "engine/EngineHolder.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lines drawn in a monospace face as a screen at device scale 2 shows 14-pixel text.
QImage drawScreen(const QStringList &lines, bool dark)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(28);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int pitch = 40;
    QImage image(width + 64, pitch * static_cast<int>(lines.size()) + 48, QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 30) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(dark ? QColor(212, 212, 212) : QColor(29, 29, 29));
    int y = 24 + metrics.ascent();
    for (const QString &line : lines) {
        painter.drawText(32, y, line);
        y += pitch;
    }
    return image;
}

std::string normalised(const std::string &text)
{
    std::istringstream words(text);
    std::string word;
    std::string out;
    while (words >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The cells of a table's row in their order: its words, without the bars, which the recogniser
// may read as a look-alike (| 1 l I), and with any blank as one.
std::string cells(std::string text)
{
    for (size_t at = text.find("\u3000"); at != std::string::npos; at = text.find("\u3000"))
        text.replace(at, 3, " ");
    std::istringstream words(text);
    std::string word;
    std::string out;
    while (words >> word)
        if (word != "|" && word != "1" && word != "l" && word != "I")
            out += (out.empty() ? "" : " ") + word;
    return out;
}

// A table with a border drawn round each cell, as a web page or a spreadsheet draws one: text
// of the given pixel size, cells padded by `padding`, borders `border` wide.
QImage drawBorderedTable(const std::vector<QStringList> &rows, int pixelSize, int padding, int border)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    std::vector<int> widths(rows.front().size(), 0);
    for (const QStringList &row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[static_cast<size_t>(c)] =
                std::max(widths[static_cast<size_t>(c)], metrics.horizontalAdvance(row[c]));
    const int rowHeight = metrics.height() + 2 * padding + border;
    int width = border;
    for (int w : widths)
        width += w + 2 * padding + border;
    const int margin = 3 * pixelSize;
    QImage image(width + 2 * margin, rowHeight * static_cast<int>(rows.size()) + border + 2 * margin,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = margin;
    for (const QStringList &row : rows) {
        painter.fillRect(margin, y, width, border, Qt::black);
        int x = margin;
        for (int c = 0; c < row.size(); ++c) {
            painter.fillRect(x, y, border, rowHeight + border, Qt::black);
            x += border + padding;
            painter.drawText(x, y + border + padding + metrics.ascent(), row[c]);
            x += widths[static_cast<size_t>(c)] + padding;
        }
        painter.fillRect(x, y, border, rowHeight + border, Qt::black);
        y += rowHeight;
    }
    painter.fillRect(margin, y, width, border, Qt::black);
    return image;
}

// One line of text in a face at a pixel size, drawn at a fractional position as a browser sets
// it at a fractional device scale (its glyphs on subpixel positions, no hinting).
QImage drawLine(const QString &text, const QString &face, int pixelSize, double offset, bool dark)
{
    QFont font(face);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font);
    QImage image(static_cast<int>(metrics.horizontalAdvance(text)) + 4 * pixelSize, 3 * pixelSize,
                 QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 30) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(dark ? QColor(212, 212, 212) : QColor(29, 29, 29));
    painter.drawText(QPointF(2 * pixelSize + offset, pixelSize + metrics.ascent() * 0.8), text);
    return image;
}

class LinePiecesReading : public ReadingSuite {};

// A monospace face sets each character amid a cell of one pitch: the blanks of a line of code
// are the cells between its characters, however narrow the ink of a bracket leaves the room
// beside it. Drawn at the pixel sizes of device scales 1, 1.25, 1.5 and 2, on subpixel
// positions; a proportional face keeps its own spacing.
TEST_F(LinePiecesReading, BlanksOfAMonospaceLineAreItsEmptyCells)
{
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    const QString sans = QStringLiteral("DejaVu Sans");
    const QStringList code = {
        QStringLiteral("CREATE [ [ GLOBAL | LOCAL ] { TEMPORARY | TEMP } | UNLOGGED ] TABLE"),
        QStringLiteral("    [ ( column_name [, ... ] ) ]"),
        QStringLiteral("SELECT (a, b) FROM t WHERE [ NOT ] ok IN ( 1, 2 );"),
    };
    const QStringList prose = {
        QStringLiteral("Functions such as expanduser() and expandvars() can be invoked explicitly."),
        QStringLiteral("See open(), and for accessing the filesystem (os) see the os module."),
    };
    struct Case {
        int pixelSize;
        double offset;
    };
    const Case cases[] = {{15, 0}, {16, 0.5}, {19, 0.25}, {20, 0.75}, {24, 0.4}, {30, 0}, {32, 0.5}};
    for (const Case &c : cases) {
        for (const auto &[face, lines] : {std::pair{mono, code}, std::pair{sans, prose}}) {
            for (const QString &line : lines) {
                SCOPED_TRACE(face.toStdString() + " " + std::to_string(c.pixelSize) + " px: " + line.toStdString());
                std::string read;
                for (const OcrBlock &block :
                     engine_->recognize(viewOf(drawLine(line, face, c.pixelSize, c.offset, false))))
                    read += (read.empty() ? "" : " ") + block.text;
                EXPECT_EQ(normalised(read), normalised(line.toStdString()));
            }
        }
    }
}

// Each drawn line comes back as one block, in the order drawn, its words as drawn.
TEST_F(LinePiecesReading, EachLineIsReadWholeInOrder)
{
    struct Case {
        const char *name;
        QStringList lines;
        bool dark;
        bool table;
    };
    const Case cases[] = {
        {"code with wide gaps",
         {"for user, status in users.copy().items():", "    if status ==     'inactive':",
          "        del users[user]        # drop it"},
         false,
         false},
        {"a terminal's table, its rows with their bars",
         {"     city      | low | high", " San Francisco |  46 |   50", " Sacramento    |  37 |   54"},
         true,
         true},
        {"a listing with line numbers",
         {" 8  int main(void)", " 9      int x = 1;", "10      return x;"},
         false,
         false},
        {"a prompt line", {">>>     print(len(words))", ">>>     words.sort()"}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = drawScreen(c.lines, c.dark);
        std::vector<std::string> texts;
        for (const OcrBlock &block : engine_->recognize(viewOf(image)))
            texts.push_back(c.table ? cells(block.text) : normalised(block.text));
        std::vector<std::string> expected;
        for (const QString &line : c.lines)
            expected.push_back(c.table ? cells(line.toStdString()) : normalised(line.toStdString()));
        EXPECT_EQ(texts, expected);
    }
}

// A border drawn between two cells parts them, unlike a bar typed between a terminal's cells:
// each cell is a block of its own, and the numbers of cells side by side never run together.
TEST_F(LinePiecesReading, CellsWithDrawnBordersStayApart)
{
    const std::vector<QStringList> rows = {{QStringLiteral("Fruit"), QStringLiteral("Qty"), QStringLiteral("Price")},
                                           {QStringLiteral("苹果"), QStringLiteral("3"), QStringLiteral("5.00")},
                                           {QStringLiteral("Pears"), QStringLiteral("12"), QStringLiteral("2.50")}};
    struct Case {
        const char *name;
        int pixelSize;
        int padding;
        int border;
    };
    const Case cases[] = {
        {"as a web page draws it", 15, 6, 1},
        {"at device scale 2", 30, 8, 2},
    };
    std::vector<std::string> expected;
    for (const QStringList &row : rows)
        for (const QString &cell : row)
            expected.push_back(cell.toStdString());
    std::sort(expected.begin(), expected.end());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = drawBorderedTable(rows, c.pixelSize, c.padding, c.border);
        std::vector<std::string> texts;
        for (const OcrBlock &block : engine_->recognize(viewOf(image)))
            texts.push_back(normalised(block.text));
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, expected);
    }
}

}  // namespace
