/*
 * Tests the conversions between OCR table blocks, plain or Markdown text, and CSV.
 * `parseTextTable` turns text into rows; `blocksToMarkdownTable` and `textToMarkdownTable` write
 * Markdown; `textToCsv` and `rowsToCsv` write CSV. The round-trip tests start from the grid that
 * `buildTableGrid` makes from `awkwardTable`. They pass it through Markdown, and sometimes CSV,
 * and read it back with `parseTextTable` or the local `readCsv`. Each way must give the same
 * cells.
 */
#include <gtest/gtest.h>

#include "layout/TableGrid.h"
#include "layout/TableText.h"
#include "tests/tabletext/BlockFixtures.h"

namespace {

// RFC 4180 reader, written apart from the writer so that the CSV is checked by its format
// and not by the code that made it.
Rows readCsv(const QString &csv)
{
    Rows rows;
    // Empty text is no rows at all, not one row holding one empty cell. This is what lets
    // `readCsv(rowsToCsv({}))` compare equal to `{}`.
    if (csv.isEmpty())
        return rows;
    QStringList row;
    QString cell;
    // True from an opening quote up to its closing quote; meanwhile commas and CR LF are cell
    // text.
    bool quoted = false;
    for (int i = 0; i < csv.size(); ++i) {
        const QChar ch = csv.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                // A doubled quote inside quoting is one literal quote, so `"say ""hi"""` reads as
                // `say "hi"`.
                if (i + 1 < csv.size() && csv.at(i + 1) == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    ++i;
                } else {
                    // A lone quote ends quoting; any text up to the next comma still joins the
                    // same cell.
                    quoted = false;
                }
            } else {
                cell += ch;
            }
        } else if (ch == QLatin1Char('"')) {
            // A quote outside quoting opens it wherever it stands, not only at the start of a
            // cell.
            quoted = true;
        } else if (ch == QLatin1Char(',')) {
            row.append(cell);
            cell.clear();
        } else if (ch == QLatin1Char('\r') && i + 1 < csv.size() && csv.at(i + 1) == QLatin1Char('\n')) {
            row.append(cell);
            rows.append(row);
            row.clear();
            cell.clear();
            // Steps over the LF that the CR was paired with.
            ++i;
        } else {
            cell += ch;
        }
    }
    // The writer puts CR LF only between rows, so the last row is closed here. Text ending in CR
    // LF would read as an extra row holding one empty cell.
    row.append(cell);
    rows.append(row);
    return rows;
}

// A 4 x 3 table whose cells hold pipes, a backslash before a pipe, quotes, commas, Chinese
// and, where a row has no block in a column, nothing.
std::vector<OcrBlock> awkwardTable()
{
    // Columns start at x 0, 200 and 400, rows at y 0, 50, 100 and 150. Row 2 has no block at x 200
    // and row 3 none at x 0, so the grid pads those places with empty cells.
    return {
        makeBlock("名称", 0, 0, 60, 20),     makeBlock("规格 | 型号", 200, 0, 60, 20),
        makeBlock("备注", 400, 0, 60, 20),   makeBlock("苹果", 0, 50, 60, 20),
        makeBlock("a|b", 200, 50, 60, 20),   makeBlock("say \"hi\", ok", 400, 50, 60, 20),
        makeBlock("C:\\|x", 0, 100, 60, 20), makeBlock("\"", 400, 100, 60, 20),
        makeBlock("||", 200, 150, 60, 20),   makeBlock("end\\", 400, 150, 60, 20),
    };
}

}  // namespace

TEST(ParseTextTable, Cases)
{
    struct Case {
        const char *name;
        QString text;
        Rows rows;
    };
    // Blank text and text that gives only one row or only one column give no rows. Markdown input
    // keeps its empty cells; plain text splits at tabs, runs of blanks or either pipe, and falls
    // back to single spaces only when none of these appear.
    const Case cases[] = {
        {"blank text", QStringLiteral("  \n\t\n"), {}},
        {"single spaces as the fallback", QStringLiteral("a b\nc d"), {{"a", "b"}, {"c", "d"}}},
        {"Markdown table",
         QStringLiteral("| Name | Age |\n| --- | --- |\n| Ann | 20 |"),
         {{"Name", "Age"}, {"Ann", "20"}}},
        {"colons make no separator line", QStringLiteral("|:---|---:|\n| a | b |"), {{":---", "---:"}, {"a", "b"}}},
        {"one line", QStringLiteral("a\tb\tc"), {}},
        {"single words", QStringLiteral("one\ntwo\nthree"), {}},
        {"one-word line dropped, rows padded",
         QStringLiteral("a\tb\tc\nlonely\nd  e\r\n"),
         {{"a", "b", "c"}, {"d", "e", ""}}},
        {"tabs, runs of blanks and both pipes",
         QStringLiteral("x\ty  z\nu | v ｜ w"),
         {{"x", "y", "z"}, {"u", "v", "w"}}},
        {"single spaces stay inside cells split otherwise",
         QStringLiteral("New York\t8 million\nSan Jose  1 million"),
         {{"New York", "8 million"}, {"San Jose", "1 million"}}},
        {"Markdown keeps empty cells in their columns",
         QStringLiteral("| a |  | c |\n|---|---|---|\n|  | b |  |"),
         {{"a", "", "c"}, {"", "b", ""}}},
        {"Markdown splits only at unescaped pipes",
         QStringLiteral("| a\\|b | c |\n| d | e\\\\|f |"),
         {{"a|b", "c"}, {"d", "e\\|f"}}},
        {"Markdown cell with a full-width pipe or a double blank stays whole",
         QStringLiteral("| 甲｜乙 | x  y |\n| 1 | 2 |"),
         {{"甲｜乙", "x  y"}, {"1", "2"}}},
        {"a line of only pipes does not underflow",
         QStringLiteral("|\n||\n| a | b |\n| c | d |"),
         {{"a", "b"}, {"c", "d"}}},
        {"separator without outer pipes", QStringLiteral("a | b\n--- | ---\nc | d"), {{"a", "b"}, {"c", "d"}}},
        {"two tabs in a row hold an empty cell",
         QStringLiteral("名称\t数量\t价格\n香蕉\t\t10.25\n苹果\t \t3"),
         {{"名称", "数量", "价格"}, {"香蕉", "", "10.25"}, {"苹果", "", "3"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseTextTable(c.text), c.rows) << c.name;
}

TEST(BlocksToMarkdownTable, Cases)
{
    struct Case {
        const char *name;
        std::vector<OcrBlock> blocks;
        QString markdown;
    };
    // When the blocks form no table, the Markdown is their trimmed texts one per line, with blank
    // texts dropped.
    const Case cases[] = {
        {"two by two",
         {makeBlock("Name", 0, 0, 50, 20), makeBlock("Age", 200, 0, 50, 20), makeBlock("Ann", 0, 100, 50, 20),
          makeBlock("20", 200, 100, 50, 20)},
         QStringLiteral("| Name | Age |\n| --- | --- |\n| Ann | 20 |")},
        {"pipes escaped, line feeds become spaces, empty cells kept",
         {makeBlock("a|b", 0, 0, 50, 20), makeBlock("x\ny", 200, 0, 50, 20), makeBlock("z", 400, 0, 50, 20),
          makeBlock("c", 0, 100, 50, 20), makeBlock("e", 400, 100, 50, 20)},
         QStringLiteral("| a\\|b | x y | z |\n| --- | --- | --- |\n| c |  | e |")},
        {"no table: trimmed texts one per line",
         {makeBlock(" first ", 0, 0, 50, 20), makeBlock("  ", 0, 40, 50, 20), makeBlock("second", 0, 80, 50, 20)},
         QStringLiteral("first\nsecond")},
        {"no blocks", {}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(blocksToMarkdownTable(c.blocks), c.markdown) << c.name;
}

TEST(TextToMarkdownTable, Cases)
{
    struct Case {
        const char *name;
        QString text;
        QString markdown;
    };
    // Unlike `parseTextTable`, one-word lines stay as rows and short rows are not padded. Blank
    // input comes back unchanged, and an existing separator line is treated as a data row.
    const Case cases[] = {
        {"double blanks separate", QStringLiteral("a  b\nc  d"), QStringLiteral("| a | b |\n| --- | --- |\n| c | d |")},
        {"one-word line stays a row", QStringLiteral("a\tb\nlonely"),
         QStringLiteral("| a | b |\n| --- | --- |\n| lonely |")},
        {"rows are not padded", QStringLiteral("a b c\nd e"),
         QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| d | e |")},
        {"existing separator becomes a data row", QStringLiteral("| a | b |\n| --- | --- |"),
         QStringLiteral("| a | b |\n| --- | --- |\n| --- | --- |")},
        {"blank text unchanged", QStringLiteral(" \n  "), QStringLiteral(" \n  ")},
        {"empty text unchanged", QString(), QString()},
        {"Chinese", QStringLiteral("姓名\t年龄\n张三\t20"),
         QStringLiteral("| 姓名 | 年龄 |\n| --- | --- |\n| 张三 | 20 |")},
        {"an empty cell between tabs keeps its column", QStringLiteral("a\tb\tc\nd\t\tf"),
         QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| d |  | f |")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textToMarkdownTable(c.text), c.markdown) << c.name;
}

TEST(TextToCsv, Cases)
{
    struct Case {
        const char *name;
        QString text;
        QString csv;
    };
    // Every cell is quoted and its quotes are doubled; commas are left as they are. Rows are split
    // by the same rules as the plain-text parsing, and a Markdown dash row is dropped.
    const Case cases[] = {
        {"every cell quoted, CR LF between rows only", QStringLiteral("a\tb\nc\td\n"),
         QStringLiteral("\"a\",\"b\"\r\n\"c\",\"d\"")},
        {"quotes doubled, commas as they are", QStringLiteral("say \"hi\"\t1,5"),
         QStringLiteral("\"say \"\"hi\"\"\",\"1,5\"")},
        {"one-word line is a one-cell row", QStringLiteral("word"), QStringLiteral("\"word\"")},
        {"blank text", QStringLiteral(" \n\t"), QString()},
        {"plain pipes separate", QStringLiteral("a | b ｜ c"), QStringLiteral("\"a\",\"b\",\"c\"")},
        {"Markdown table: no dash row, empty cells kept, pipes unescaped",
         QStringLiteral("| 名称 | a\\|b |\n| --- | --- |\n|  | 2 |"), QStringLiteral("\"名称\",\"a|b\"\r\n\"\",\"2\"")},
        {"tab-joined row keeps its empty cell", QStringLiteral("香蕉\t\t10.25"),
         QStringLiteral("\"香蕉\",\"\",\"10.25\"")},
        {"blanks and a tab make one gap", QStringLiteral("a  \t b\t\t c"), QStringLiteral("\"a\",\"b\",\"\",\"c\"")},
        {"blanks around a bar are no empty cell", QStringLiteral("a |  | b"), QStringLiteral("\"a\",\"b\"")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textToCsv(c.text), c.csv) << c.name;
}

TEST(TableTextRoundTrip, MarkdownReadsBackCellForCell)
{
    const std::vector<OcrBlock> blocks = awkwardTable();
    const Rows grid = buildTableGrid(blocks);
    // Four rows: row 3's only blocks lie at y 150, well past the row tolerance of the rows above.
    ASSERT_EQ(grid.size(), 4);
    // The cell `C:\|x` has a backslash before a pipe. Markdown output must escape both, so that
    // `parseTextTable` neither splits there nor loses the backslash.
    EXPECT_EQ(grid[2], (QStringList{"C:\\|x", "", "\""}));
    EXPECT_EQ(grid[3], (QStringList{"", "||", "end\\"}));
    // The Markdown is read back through the parser rather than compared as a string, so any
    // escaping that reads back the same passes.
    EXPECT_EQ(parseTextTable(blocksToMarkdownTable(blocks)), grid);
}

TEST(TableTextRoundTrip, MarkdownTableToCsvKeepsCells)
{
    const std::vector<OcrBlock> blocks = awkwardTable();
    const Rows grid = buildTableGrid(blocks);
    // `textToCsv` must drop the dash row and unescape the pipes, so the CSV read back equals the
    // grid.
    EXPECT_EQ(readCsv(textToCsv(blocksToMarkdownTable(blocks))), grid);
}

TEST(TableTextRoundTrip, PlainTextToCsvKeepsCells)
{
    // No cell holds a tab, so each tab joins two cells. The quotes and commas inside cells must
    // survive CSV quoting.
    const Rows rows = {{"名称", "说明", "价格"}, {"苹果", "\"红富士\", 大", "5,50"}, {"梨", "say \"\"", "\""}};
    QStringList lines;
    for (const QStringList &row : rows)
        lines.append(row.join(QLatin1Char('\t')));
    EXPECT_EQ(readCsv(textToCsv(lines.join(QLatin1Char('\n')))), rows);
}

TEST(RowsToCsv, EveryCellInItsColumn)
{
    // What the table preview holds: empty cells at either end and in the middle, a row of
    // nothing, and cells that the text conversions would split (a bar, two blanks, a tab).
    const Rows rows = {{"名称", "数量", "价格"},
                       {"香蕉", "", "10.25"},
                       {"", "x|y", "a  b"},
                       {"", "", ""},
                       {"say \"hi\", ok", "t\tu", ""}};
    // `rowsToCsv` writes the given cells as they are, with no splitting. A bar, a double blank or
    // a tab inside a cell therefore stays in its column, and an all-empty row becomes three empty
    // quoted cells.
    const QString csv = rowsToCsv(rows);
    EXPECT_EQ(readCsv(csv), rows);
    EXPECT_TRUE(csv.startsWith(QStringLiteral("\"名称\",\"数量\",\"价格\"\r\n\"香蕉\",\"\",\"10.25\"\r\n")));
    // CR LF stands between rows only, so the last row, here ending in an empty cell, has none
    // after it.
    EXPECT_FALSE(csv.endsWith(QStringLiteral("\r\n")));
    // No rows give empty text, not a lone line break.
    EXPECT_EQ(rowsToCsv({}), QString());
}
