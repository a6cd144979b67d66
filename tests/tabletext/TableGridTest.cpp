#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "layout/TableGrid.h"
#include "tests/tabletext/BlockFixtures.h"

namespace {

// Cells laid out on a regular grid; the jitter pattern moves every box by up to 2 px and
// each row drifts down by 1 px per column (a slightly rotated page), so centres of
// neighbouring items chain within the 1 px tie band of the row order.
std::vector<OcrBlock> skewedTable(int rowCount, int columnCount, unsigned seed, QVector<QStringList> *expected)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-2, 2);
    std::vector<OcrBlock> blocks;
    expected->clear();
    for (int r = 0; r < rowCount; ++r) {
        QStringList row;
        for (int c = 0; c < columnCount; ++c) {
            const QString text = QStringLiteral("r%1c%2").arg(r).arg(c);
            row.append(text);
            blocks.push_back(makeBlock(text.toStdString(), 40 + 150 * c + jitter(random),
                                       30 + 40 * r + c + jitter(random), 70 + jitter(random), 20 + jitter(random),
                                       jitter(random)));
        }
        expected->append(row);
    }
    // The engine delivers blocks in detection order, not by position.
    std::shuffle(blocks.begin(), blocks.end(), random);
    return blocks;
}

}  // namespace

TEST(MedianOrDefault, Cases)
{
    struct Case {
        QVector<double> values;
        double fallback;
        double median;
    };
    const Case cases[] = {
        {{}, 16.0, 16.0},
        {{7.0}, 16.0, 7.0},
        {{9.0, 1.0, 5.0}, 0.0, 5.0},
        {{4.0, 1.0, 3.0, 2.0}, 0.0, 2.5},
        {{10.0, 10.0, 30.0, 30.0}, 0.0, 20.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(medianOrDefault(c.values, c.fallback), c.median);
}

TEST(BuildTableGrid, SkewedFiveByFourTableKeepsRowsAndColumns)
{
    Rows expected;
    const std::vector<OcrBlock> blocks = skewedTable(5, 4, 7u, &expected);
    ASSERT_EQ(blocks.size(), 20u);
    EXPECT_EQ(buildTableGrid(blocks), expected);
}

TEST(BuildTableGrid, LargeJitteredTablesAcrossSeeds)
{
    // Enough items that an introsort would leave its insertion-sort phase; a comparison
    // that is not a strict weak order must not lead it astray.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Rows expected;
        const std::vector<OcrBlock> blocks = skewedTable(30, 8, seed, &expected);
        EXPECT_EQ(buildTableGrid(blocks), expected) << "seed " << seed;
    }
}

TEST(BuildTableGrid, ManyItemsWithinOnePixelChain)
{
    // 60 items of one row whose centres climb by half a pixel each: every neighbour pair
    // ties in the row order, distant pairs do not. The rows must still come out whole.
    std::vector<OcrBlock> blocks;
    Rows expected(2);
    for (int c = 0; c < 60; ++c) {
        const QString top = QStringLiteral("t%1").arg(c);
        const QString bottom = QStringLiteral("b%1").arg(c);
        blocks.push_back(makeBlock(top.toStdString(), 100 * c, 100 + c / 2, 60, 21 + c % 2));
        blocks.push_back(makeBlock(bottom.toStdString(), 100 * c, 300 + c / 2, 60, 21 + c % 2));
        expected[0].append(top);
        expected[1].append(bottom);
    }
    std::reverse(blocks.begin(), blocks.end());
    EXPECT_EQ(buildTableGrid(blocks), expected);
}

TEST(BuildTableGrid, Cases)
{
    OcrBlock noBox;
    noBox.text = "x";
    OcrBlock shortBox = makeBlock("x", 0, 0, 50, 20);
    shortBox.box.resize(6);
    OcrBlock oddBox = makeBlock("B", 200, 10, 50, 20);
    oddBox.box.push_back(-5000);  // an unpaired last value is no corner

    struct Case {
        const char *name;
        std::vector<OcrBlock> blocks;
        Rows rows;
    };
    const Case cases[] = {
        {"empty list", {}, {}},
        {"three blocks",
         {makeBlock("a", 0, 0, 50, 20), makeBlock("b", 200, 0, 50, 20), makeBlock("c", 0, 100, 50, 20)},
         {}},
        {"unusable blocks count for nothing",
         {makeBlock("a", 0, 0, 50, 20), makeBlock("b", 200, 0, 50, 20), makeBlock("c", 0, 100, 50, 20),
          makeBlock("  \t ", 200, 100, 50, 20), noBox, shortBox, makeBlock("flat", 200, 100, 50, 0),
          makeBlock("thin", 200, 100, 0, 20)},
         {}},
        {"two by two in scrambled order",
         {makeBlock("d", 200, 100, 50, 20), makeBlock("a", 0, 0, 50, 20), makeBlock("c", 0, 101, 50, 20),
          makeBlock("b", 202, 1, 50, 20)},
         {{"a", "b"}, {"c", "d"}}},
        {"text is trimmed and cut at a zero byte",
         {makeBlock(" a \n", 0, 0, 50, 20), makeBlock(std::string("b\0junk", 6), 200, 0, 50, 20),
          makeBlock("c", 0, 100, 50, 20), makeBlock("d", 200, 100, 50, 20)},
         {{"a", "b"}, {"c", "d"}}},
        {"odd last box value ignored",
         {makeBlock("A", 0, 10, 50, 20), oddBox, makeBlock("C", 0, 100, 50, 20), makeBlock("D", 200, 100, 50, 20)},
         {{"A", "B"}, {"C", "D"}}},
        {"single line",
         {makeBlock("a", 0, 0, 50, 20), makeBlock("b", 100, 1, 50, 20), makeBlock("c", 200, 0, 50, 20),
          makeBlock("d", 300, 2, 50, 20), makeBlock("e", 400, 0, 50, 20)},
         {}},
        {"single column",
         {makeBlock("a", 0, 0, 50, 20), makeBlock("b", 2, 40, 50, 20), makeBlock("c", 1, 80, 50, 20),
          makeBlock("d", 0, 120, 50, 20)},
         {}},
        {"two items nearest one anchor share a cell in left-edge order",
         {makeBlock("a", 0, 0, 60, 20), makeBlock("b", 300, 0, 60, 20), makeBlock("c", 0, 100, 60, 20),
          makeBlock("d2", 330, 100, 20, 20), makeBlock("d1", 300, 100, 25, 20)},
         {{"a", "b"}, {"c", "d1 d2"}}},
        {"short rows are padded on the right",
         {makeBlock("a", 0, 0, 50, 20), makeBlock("b", 200, 0, 50, 20), makeBlock("c", 400, 0, 50, 20),
          makeBlock("d", 0, 100, 50, 20), makeBlock("e", 0, 200, 50, 20), makeBlock("f", 200, 200, 50, 20)},
         {{"a", "b", "c"}, {"d", "", ""}, {"e", "f", ""}}},
        {"centre exactly at the row tolerance joins the row",
         // heights 20: tolerance max(0.75 * 20, 8) = 15; p's centre is 115, the row's 100
         {makeBlock("a1", 0, 90, 50, 20), makeBlock("a2", 200, 90, 50, 20), makeBlock("b1", 0, 190, 50, 20),
          makeBlock("b2", 200, 190, 50, 20), makeBlock("p", 400, 105, 50, 20)},
         {{"a1", "a2", "p"}, {"b1", "b2", ""}}},
        {"centre just beyond the row tolerance opens a row",
         {makeBlock("a1", 0, 90, 50, 20), makeBlock("a2", 200, 90, 50, 20), makeBlock("b1", 0, 190, 50, 20),
          makeBlock("b2", 200, 190, 50, 20), makeBlock("p", 400, 106, 50, 20)},
         {{"a1", "a2", ""}, {"", "", "p"}, {"b1", "b2", ""}}},
        {"column tolerance floor of 18 px merges nearby left edges",
         // widths 20: 0.65 * 20 = 13 is below the floor, so 18 px apart is one column
         {makeBlock("a", 0, 0, 20, 20), makeBlock("b", 100, 0, 20, 20), makeBlock("c", 18, 100, 20, 20),
          makeBlock("d", 100, 100, 20, 20)},
         {{"a", "b"}, {"c", "d"}}},
        {"wide blocks widen the column tolerance",
         // widths 100: tolerance 65, so left edges 60 px apart are one column
         {makeBlock("a", 0, 0, 100, 20), makeBlock("b", 300, 0, 100, 20), makeBlock("c", 60, 100, 100, 20),
          makeBlock("d", 300, 100, 100, 20)},
         {{"a", "b"}, {"c", "d"}}},
        {"Chinese text",
         {makeBlock("姓名", 0, 0, 50, 20), makeBlock("年龄", 200, 0, 50, 20), makeBlock("张三", 0, 100, 50, 20),
          makeBlock("二十", 200, 100, 50, 20)},
         {{"姓名", "年龄"}, {"张三", "二十"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(buildTableGrid(c.blocks), c.rows) << c.name;
}

TEST(BuildTableGrid, ExtremeCoordinatesDoNotOverflow)
{
    const int lo = std::numeric_limits<int>::min();
    const int hi = std::numeric_limits<int>::max();
    std::vector<OcrBlock> blocks = {makeBlock("a", 0, 0, 50, 20), makeBlock("b", 200, 0, 50, 20),
                                    makeBlock("c", 0, 100, 50, 20), makeBlock("d", 200, 100, 50, 20)};
    OcrBlock huge;
    huge.text = "huge";
    huge.box = {lo, lo, hi, lo, hi, hi, lo, hi};
    blocks.push_back(huge);
    const Rows rows = buildTableGrid(blocks);
    int cells = 0;
    for (const QStringList &row : rows)
        for (const QString &cell : row)
            cells += cell.contains(QLatin1String("huge"));
    EXPECT_EQ(cells, 1);
}
