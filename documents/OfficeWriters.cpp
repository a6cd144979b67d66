/*
 * Builds minimal spreadsheet (xlsx) and word-processing (docx) packages that show rows of strings
 * as one table, and hands them to writeStoredZip as pairs of entry name and bytes. Every entry is
 * an XML part made by part(), which puts the XML declaration in front and encodes the text as
 * UTF-8. The content types, the package relationship and the main part name each other by fixed
 * paths and relationship ids, so changing one name means changing it everywhere it appears. No
 * rows gives an empty entry list, and the write functions then return false.
 */
#include "documents/OfficeWriters.h"

#include "documents/ZipWriter.h"

#include <algorithm>

namespace {

const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
// Only shortens the shared namespace prefix of the string literals below; it is undefined again
// after them.
#define OOXML "http://schemas.openxmlformats.org"
const QString kContentTypesNs = QStringLiteral(OOXML "/package/2006/content-types");
const QString kPackageRelsNs = QStringLiteral(OOXML "/package/2006/relationships");
const QString kOfficeRels = QStringLiteral(OOXML "/officeDocument/2006/relationships");
const QString kSpreadsheetNs = QStringLiteral(OOXML "/spreadsheetml/2006/main");
const QString kWordNs = QStringLiteral(OOXML "/wordprocessingml/2006/main");
#undef OOXML

// Default types for .rels and plain .xml parts, used by both packages; each package adds overrides
// for its own main parts.
const QString kRelsContentTypes = QStringLiteral(
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");

QPair<QString, QByteArray> part(const QString &name, const QString &xml)
{
    return {name, (kDecl + xml).toUtf8()};
}

// The root relationship rId1 points to the main part by a package-relative path with no leading
// slash, while the content-type overrides name parts with one.
QPair<QString, QByteArray> packageRels(const QString &target)
{
    return part(QStringLiteral("_rels/.rels"),
                QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" Type=\"%2/officeDocument\" "
                               "Target=\"%3\"/></Relationships>")
                    .arg(kPackageRelsNs, kOfficeRels, target));
}

QString sheetXml(const QVector<QStringList> &rows)
{
    // Needs at least one row because it reads rows.first(); xlsxEntries checks for this before
    // calling it.
    QString xml = QStringLiteral("<worksheet xmlns=\"%1\">").arg(kSpreadsheetNs);
    // Widths come from the first row's columns; an empty <cols> is invalid, so none is written
    // when the first row has no cells.
    const int widthColumns = rows.first().size();
    if (widthColumns > 0) {
        xml += QLatin1String("<cols>");
        for (int c = 0; c < widthColumns; ++c) {
            // Columns start at 12 and grow to the longest cell plus 4, capped at 42: a
            // 20-character cell gives 24, a 50-character one gives 42, and a 3-character one stays
            // at 12. Columns beyond the first row's cell count get no <col> and keep the default
            // width.
            int width = 12;
            for (const QStringList &row : rows) {
                if (c < row.size())
                    width = std::max(width, std::min(row.at(c).size() + 4, 42));
            }
            xml += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" customWidth=\"1\"/>").arg(c + 1).arg(width);
        }
        xml += QLatin1String("</cols>");
    }
    xml += QLatin1String("<sheetData>");
    for (int r = 0; r < rows.size(); ++r) {
        const QString rowNumber = QString::number(r + 1);
        xml += QLatin1String("<row r=\"") + rowNumber + QLatin1String("\">");
        const QStringList &row = rows.at(r);
        for (int c = 0; c < row.size(); ++c) {
            // Style index 1 is the second cellXfs entry in styles.xml, which has thin borders and
            // wrapped text; a row with no cells gives an empty <row>.
            xml += QLatin1String("<c r=\"") + xlsxColumnLetters(c + 1) + rowNumber +
                   QLatin1String("\" t=\"inlineStr\" s=\"1\"><is><t>") + xmlEscape(row.at(c)) +
                   QLatin1String("</t></is></c>");
        }
        xml += QLatin1String("</row>");
    }
    xml += QLatin1String("</sheetData></worksheet>");
    return xml;
}

QString docxTable(const QVector<QStringList> &rows)
{
    // Border sizes are in eighths of a point, so 6 draws a three-quarter-point line around and
    // inside the table.
    QString xml = QStringLiteral(
        "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"6\"/><w:left w:val=\"single\" w:sz=\"6\"/>"
        "<w:bottom w:val=\"single\" w:sz=\"6\"/><w:right w:val=\"single\" w:sz=\"6\"/>"
        "<w:insideH w:val=\"single\" w:sz=\"6\"/><w:insideV w:val=\"single\" w:sz=\"6\"/></w:tblBorders></w:tblPr>");
    for (const QStringList &row : rows) {
        xml += QLatin1String("<w:tr>");
        // Word refuses a table row without cells.
        const QStringList cells = row.isEmpty() ? QStringList{QString()} : row;
        for (const QString &cell : cells) {
            // Every cell has the same fixed width of 2400 twentieths of a point (120 pt).
            xml += QLatin1String("<w:tc><w:tcPr><w:tcW w:w=\"2400\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>") +
                   xmlEscape(cell) + QLatin1String("</w:t></w:r></w:p></w:tc>");
        }
        xml += QLatin1String("</w:tr>");
    }
    xml += QLatin1String("</w:tbl>");
    return xml;
}

}  // namespace

// Counts in base 26 with no zero digit, 1 to A, 26 to Z, 27 to AA. For 28: d = 27 % 26 = 1 gives
// B, column becomes 1, then d = 0 gives A, so the result is AB. Zero or a negative column gives an
// empty string.
QString xlsxColumnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int d = (column - 1) % 26;
        letters.prepend(QChar('A' + d));
        column = (column - 1) / 26;
    }
    return letters;
}

QVector<QPair<QString, QByteArray>> xlsxEntries(const QVector<QStringList> &rows)
{
    if (rows.isEmpty())
        return {};
    QVector<QPair<QString, QByteArray>> entries;
    entries << part(
        QStringLiteral("[Content_Types].xml"),
        QStringLiteral("<Types xmlns=\"%1\">").arg(kContentTypesNs) + kRelsContentTypes +
            QStringLiteral(
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                "</Types>"));
    entries << packageRels(QStringLiteral("xl/workbook.xml"));
    // sheetId 1 and r:id rId1 must match the worksheet relationship written in workbook.xml.rels.
    entries << part(
        QStringLiteral("xl/workbook.xml"),
        QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets><sheet name=\"OCR表格\" sheetId=\"1\" "
                       "r:id=\"rId1\"/></sheets></workbook>")
            .arg(kSpreadsheetNs, kOfficeRels));
    // rId1 is the worksheet and rId2 the styles; only rId1 is referred to by name, from
    // workbook.xml.
    entries << part(QStringLiteral("xl/_rels/workbook.xml.rels"),
                    QStringLiteral("<Relationships xmlns=\"%1\"><Relationship Id=\"rId1\" Type=\"%2/worksheet\" "
                                   "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"%2/styles\" "
                                   "Target=\"styles.xml\"/></Relationships>")
                        .arg(kPackageRelsNs, kOfficeRels));
    // Each count attribute must equal the number of entries that follow it; cellXfs entry 0 is the
    // default style and entry 1 is the bordered one the cells use.
    entries << part(
        QStringLiteral("xl/styles.xml"),
        QStringLiteral("<styleSheet xmlns=\"%1\">").arg(kSpreadsheetNs) +
            QStringLiteral(
                "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Microsoft YaHei\"/></font></fonts>"
                "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                "<borders count=\"2\"><border/><border><left style=\"thin\"/><right style=\"thin\"/><top "
                "style=\"thin\"/>"
                "<bottom style=\"thin\"/></border></borders>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\" "
                "applyAlignment=\"1\"><alignment vertical=\"center\" wrapText=\"1\"/></xf></cellXfs></styleSheet>"));
    entries << part(QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(rows));
    return entries;
}

QVector<QPair<QString, QByteArray>> docxEntries(const QVector<QStringList> &rows)
{
    if (rows.isEmpty())
        return {};
    QVector<QPair<QString, QByteArray>> entries;
    entries << part(QStringLiteral("[Content_Types].xml"),
                    QStringLiteral("<Types xmlns=\"%1\">").arg(kContentTypesNs) + kRelsContentTypes +
                        QStringLiteral("<Override PartName=\"/word/document.xml\" "
                                       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml."
                                       "document.main+xml\"/></Types>"));
    entries << packageRels(QStringLiteral("word/document.xml"));
    // The page is 11906 by 16838 twentieths of a point (A4), with half-inch margins of 720.
    entries << part(
        QStringLiteral("word/document.xml"),
        QStringLiteral("<w:document xmlns:w=\"%1\"><w:body>").arg(kWordNs) + docxTable(rows) +
            QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"720\" "
                           "w:right=\"720\" w:bottom=\"720\" w:left=\"720\"/></w:sectPr></w:body></w:document>"));
    return entries;
}

// Returns false for no rows without creating the file; otherwise returns whatever writeStoredZip
// reports.
bool writeXlsx(const QString &path, const QVector<QStringList> &rows)
{
    if (rows.isEmpty())
        return false;
    return writeStoredZip(path, xlsxEntries(rows));
}

bool writeDocx(const QString &path, const QVector<QStringList> &rows)
{
    if (rows.isEmpty())
        return false;
    return writeStoredZip(path, docxEntries(rows));
}
