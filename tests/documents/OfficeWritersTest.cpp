/*
 * Tests the writers that turn rows of cell strings into spreadsheet and word-processing packages.
 * Byte-level tests take one named part from the list that xlsxEntries or docxEntries returns and
 * compare it with markup built here. File tests write real packages and check them with unzip -t.
 * They then read each package back through a Python script that prints JSON with parts, sheet name
 * and rows. kTable carries quotes, ampersands, angle brackets, an apostrophe, CJK text and a
 * newline through each path.
 */
#include "documents/OfficeWriters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Namespace the expected worksheet root declares as its default.
const QString kSml = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

// Linear search by part name, where the first match wins. A missing part records a non-fatal
// failure and returns an empty string, so the caller's own assertion fails too instead of the test
// stopping here.
QString entry(const QVector<QPair<QString, QByteArray>> &entries, const QString &name)
{
    for (const auto &e : entries) {
        if (e.first == name)
            return QString::fromUtf8(e.second);
    }
    ADD_FAILURE() << "no entry " << name.toStdString();
    return QString();
}

QString sheet(const QVector<QStringList> &rows)
{
    return entry(xlsxEntries(rows), "xl/worksheets/sheet1.xml");
}

QString documentXml(const QVector<QStringList> &rows)
{
    return entry(docxEntries(rows), "word/document.xml");
}

// Every expected cell, empty ones included, is an inline string with style index 1; text must
// arrive already escaped.
QString cellXml(const QString &ref, const QString &text)
{
    return QStringLiteral("<c r=\"%1\" t=\"inlineStr\" s=\"1\"><is><t>").arg(ref) + text + "</t></is></c>";
}

QString docxCell(const QString &text)
{
    // Every expected docx cell has the same width of 2400 dxa (twentieths of a point), whatever
    // its text.
    return "<w:tc><w:tcPr><w:tcW w:w=\"2400\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" + text +
           "</w:t></w:r></w:p></w:tc>";
}

// Returns the exit code, or -1 if the process runs past 60 seconds or does not exit normally. On
// timeout out and err are left untouched.
int runTool(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err = nullptr)
{
    QProcess proc;
    proc.start(program, args);
    if (!proc.waitForFinished(60000))
        return -1;
    *out = proc.readAllStandardOutput();
    if (err)
        *err = proc.readAllStandardError();
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}

QJsonObject readBack(const QString &path)
{
    QByteArray out, err;
    // KARVO_TEST_DIR is a string literal joined to the script name at compile time. A nonzero exit
    // prints the script's stderr; unparsable output yields an empty object, so later field checks
    // fail as well.
    const int rc = runTool("/usr/bin/python3", {KARVO_TEST_DIR "/read_office.py", path}, &out, &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    return QJsonDocument::fromJson(out).object();
}

QVector<QStringList> rowsOf(const QJsonObject &doc)
{
    QVector<QStringList> rows;
    // A missing "rows" key gives an empty array and so no rows.
    for (const QJsonValue &r : doc.value("rows").toArray()) {
        QStringList cells;
        for (const QJsonValue &c : r.toArray())
            cells << c.toString();
        rows << cells;
    }
    return rows;
}

// A 3 x 4 table with the characters that break hand-written XML.
const QVector<QStringList> kTable{
    {"项目", "数量", "单价", "备注"},
    {"\"Quoted\" name", "3", "12.50", "Tom & Jerry"},
    {"a < b > c", "它's", "中文 表格", "第一行\n第二行"},
};

}  // namespace

// PrintTo sits in QString's namespace so that gtest finds it by argument-dependent lookup.
QT_BEGIN_NAMESPACE
// Readable failure messages for cell texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

TEST(OfficeWriters, ColumnLetters)
{
    // Letters count in base 26 with no zero digit: 27 = 1·26 + 1 gives "AA", 702 = 26·26 + 26
    // gives "ZZ", and 16384 gives "XFD".
    const QPair<int, const char *> cases[] = {{1, "A"},   {2, "B"},   {26, "Z"},   {27, "AA"},   {28, "AB"},
                                              {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto &c : cases)
        EXPECT_EQ(xlsxColumnLetters(c.first), QString(c.second)) << c.first;
}

TEST(OfficeWriters, XlsxPartsAndSheetBytes)
{
    const QVector<QStringList> rows{{"a", "b", "c"}, {"d", "", "f"}};
    const auto entries = xlsxEntries(rows);
    QStringList names;
    for (const auto &e : entries)
        names << e.first;
    // Part names and their order are fixed.
    EXPECT_EQ(names, QStringList({"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                  "xl/styles.xml", "xl/worksheets/sheet1.xml"}));
    EXPECT_TRUE(entry(entries, "xl/workbook.xml").contains("<sheet name=\"OCR表格\" sheetId=\"1\" r:id=\"rId1\"/>"));

    // One <col> per cell of the first row; short text keeps width 12.
    const QString expected = kDecl + "<worksheet xmlns=\"" + kSml + "\"><cols>" +
                             "<col min=\"1\" max=\"1\" width=\"12\" customWidth=\"1\"/><col min=\"2\" max=\"2\" "
                             "width=\"12\" customWidth=\"1\"/>"
                             "<col min=\"3\" max=\"3\" width=\"12\" customWidth=\"1\"/></cols><sheetData>"
                             "<row r=\"1\">" +
                             cellXml("A1", "a") + cellXml("B1", "b") + cellXml("C1", "c") +
                             "</row>"
                             "<row r=\"2\">" +
                             cellXml("A2", "d") + cellXml("B2", "") + cellXml("C2", "f") +
                             "</row>"
                             "</sheetData></worksheet>";
    EXPECT_EQ(sheet(rows), expected);
}

TEST(OfficeWriters, XlsxColumnWidths)
{
    const QString fifty(50, 'x'), ten(10, 'y');
    // Widths come from the first row only. 50 characters give 42, 10 give 14, and "abc" stays at
    // the default 12, so long text widens a column but not by one unit per character.
    const QString xml = sheet({{fifty, ten, "abc", "%1"}, {"", "", "abc", "%2", "extra"}});
    EXPECT_TRUE(xml.contains("<col min=\"1\" max=\"1\" width=\"42\" customWidth=\"1\"/>"));
    EXPECT_TRUE(xml.contains("<col min=\"2\" max=\"2\" width=\"14\" customWidth=\"1\"/>"));
    EXPECT_TRUE(xml.contains("<col min=\"3\" max=\"3\" width=\"12\" customWidth=\"1\"/>"));
    EXPECT_TRUE(xml.contains("<col min=\"4\" max=\"4\" width=\"12\" customWidth=\"1\"/></cols>"));
    // The longer second row writes its extra cell without a width of its own.
    EXPECT_FALSE(xml.contains("<col min=\"5\""));
    EXPECT_TRUE(xml.contains(cellXml("E2", "extra")));
    // Placeholder-like text is written as it is.
    EXPECT_TRUE(xml.contains(cellXml("D1", "%1")));
    EXPECT_TRUE(xml.contains(cellXml("D2", "%2")));
}

TEST(OfficeWriters, XlsxFirstRowWithoutCellsHasNoCols)
{
    // An empty first row drops <cols> entirely but still writes its own empty <row>.
    const QString xml = sheet({{}, {"a", "b"}});
    EXPECT_FALSE(xml.contains("<cols"));
    EXPECT_TRUE(xml.contains("<sheetData><row r=\"1\"></row><row r=\"2\">" + cellXml("A2", "a")));
}

TEST(OfficeWriters, DocxTableBytes)
{
    // The ampersand must become &amp;, and the trailing empty row must still produce a cell.
    const QString xml = documentXml({{"x&y", ""}, {}});
    const QString expected =
        kDecl +
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"6\"/><w:left w:val=\"single\" w:sz=\"6\"/>"
        "<w:bottom w:val=\"single\" w:sz=\"6\"/><w:right w:val=\"single\" w:sz=\"6\"/>"
        "<w:insideH w:val=\"single\" w:sz=\"6\"/><w:insideV w:val=\"single\" w:sz=\"6\"/></w:tblBorders></w:tblPr>"
        "<w:tr>" +
        docxCell("x&amp;y") + docxCell("") +
        "</w:tr>"
        // a row without cells gets one empty cell
        "<w:tr>" +
        docxCell("") +
        "</w:tr>"
        "</w:tbl><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
        "<w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\"/></w:sectPr></w:body></w:document>";
    EXPECT_EQ(xml, expected);
}

TEST(OfficeWriters, CellTextIsEscapedAndCleanedInBothFormats)
{
    // 0x01 and U+FFFF are not allowed in XML 1.0 and must vanish, while the four markup characters
    // become entities.
    const QString raw = QString("<&'\"") + QChar(0x01) + QChar(0xFFFF) + "ok";
    const QString escaped = "&lt;&amp;&apos;&quot;ok";
    EXPECT_TRUE(sheet({{raw}}).contains(cellXml("A1", escaped)));
    EXPECT_TRUE(documentXml({{raw}}).contains(docxCell(escaped)));
}

TEST(OfficeWriters, NoRowsWritesNothing)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath("fresh.xlsx");
    // An empty row list is refused, and no file may appear.
    EXPECT_FALSE(writeXlsx(fresh, {}));
    EXPECT_FALSE(writeDocx(dir.filePath("fresh.docx"), {}));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_FALSE(QFile::exists(dir.filePath("fresh.docx")));

    // A refused write must leave an existing file's bytes as they were.
    const QString existing = dir.filePath("old.docx");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    EXPECT_FALSE(writeDocx(existing, {}));
    EXPECT_FALSE(writeXlsx(existing, {}));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    // A parent directory that does not exist makes the write fail even with data.
    EXPECT_FALSE(writeXlsx(dir.filePath("missing/t.xlsx"), kTable));
}

TEST(OfficeWriters, XlsxReadsBackWithOpenpyxl)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.xlsx");
    ASSERT_TRUE(writeXlsx(path, kTable));
    QByteArray out;
    // unzip -t checks every member's CRC; its report is printed on failure.
    ASSERT_EQ(runTool("unzip", {"-t", path}, &out), 0) << out.toStdString();
    const QJsonObject doc = readBack(path);
    // Six parts, the same set that XlsxPartsAndSheetBytes lists by name.
    EXPECT_EQ(doc.value("parts").toArray().size(), 6);
    EXPECT_EQ(doc.value("sheet").toString(), QStringLiteral("OCR表格"));
    EXPECT_EQ(rowsOf(doc), kTable);
}

TEST(OfficeWriters, DocxReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.docx");
    ASSERT_TRUE(writeDocx(path, kTable));
    QByteArray out;
    ASSERT_EQ(runTool("unzip", {"-t", path}, &out), 0) << out.toStdString();
    const QJsonObject doc = readBack(path);
    // A docx package holds only three parts.
    EXPECT_EQ(doc.value("parts").toArray().size(), 3);
    EXPECT_EQ(rowsOf(doc), kTable);
}

TEST(OfficeWriters, ForbiddenCharactersStillGiveReadableFiles)
{
    QTemporaryDir dir;
    // NUL, BEL, ESC and U+FFFE are dropped on write, so reading back yields the bare words in both
    // formats.
    const QVector<QStringList> rows{{QString("bell") + QChar(0x07), QString("nul") + QChar(0)},
                                    {QString("esc") + QChar(0x1B), QString("x") + QChar(0xFFFE)}};
    const QVector<QStringList> cleaned{{"bell", "nul"}, {"esc", "x"}};
    ASSERT_TRUE(writeXlsx(dir.filePath("c.xlsx"), rows));
    ASSERT_TRUE(writeDocx(dir.filePath("c.docx"), rows));
    EXPECT_EQ(rowsOf(readBack(dir.filePath("c.xlsx"))), cleaned);
    EXPECT_EQ(rowsOf(readBack(dir.filePath("c.docx"))), cleaned);
}
