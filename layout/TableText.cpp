#include "layout/TableText.h"

#include <QRegularExpression>

#include <algorithm>

#include "layout/TableGrid.h"

namespace {

const QRegularExpression &blankRun()
{
    static const QRegularExpression re(QStringLiteral("[ \\t]{2,}"));
    return re;
}

const QRegularExpression &cellSeparator()
{
    static const QRegularExpression re(QStringLiteral("\\t|\\s*[|\\x{FF5C}]\\s*"));
    return re;
}

const QRegularExpression &whiteSpace()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

const QRegularExpression &markdownSeparatorLine()
{
    static const QRegularExpression re(QStringLiteral("^\\s*-+\\s*(\\|\\s*-+\\s*)+$"));
    return re;
}

// Trimmed, non-blank lines in order.
QStringList tableLines(const QString &text)
{
    QStringList lines;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// A run of blanks as the gap it stands for: its own tabs, or one tab when it holds none.
QString gapOf(const QString &run)
{
    const int tabs = run.count(QLatin1Char('\t'));
    return QString(std::max(tabs, 1), QLatin1Char('\t'));
}

// Plain result text: tabs, runs of blanks and pipes separate cells; a single space does
// only when nothing else gives two cells. Tabs are what a copied table (the preview's own,
// a spreadsheet's) puts between its cells, so two tabs in a row hold an empty cell that keeps
// its column; runs of blanks and pipes are gaps read off a picture, where an empty part
// between two of them is no cell.
QStringList splitPlainCells(const QString &line)
{
    QString tabbed;
    int from = 0;
    for (auto runs = blankRun().globalMatch(line); runs.hasNext();) {
        const QRegularExpressionMatch run = runs.next();
        tabbed += line.midRef(from, run.capturedStart() - from) + gapOf(run.captured());
        from = run.capturedEnd();
    }
    tabbed += line.midRef(from);

    QStringList parts;
    for (const QString &field : tabbed.split(QLatin1Char('\t'))) {
        if (field.trimmed().isEmpty()) {
            parts.append(QString());
            continue;
        }
        parts += field.split(cellSeparator(), Qt::SkipEmptyParts);
    }
    if (parts.size() < 2)
        parts = tabbed.split(whiteSpace(), Qt::SkipEmptyParts);
    return parts;
}

bool isMarkdownRow(const QString &line)
{
    return line.size() >= 2 && line.startsWith(QLatin1Char('|')) && line.endsWith(QLatin1Char('|'));
}

// The inside of a Markdown row (outer pipes removed), split at pipes that are not written
// as "\|". Empty cells are real cells here: they hold a column's place. The writer escapes
// no backslash, so "\\|" in a cell is read back as "\|" by the same rule.
QStringList splitMarkdownCells(const QString &inner)
{
    QStringList cells;
    QString cell;
    for (int i = 0; i < inner.size(); ++i) {
        const QChar ch = inner.at(i);
        if (ch == QLatin1Char('|') && !(i > 0 && inner.at(i - 1) == QLatin1Char('\\'))) {
            cells.append(cell);
            cell.clear();
        } else {
            cell.append(ch);
        }
    }
    cells.append(cell);
    for (QString &c : cells)
        c = c.trimmed().replace(QStringLiteral("\\|"), QStringLiteral("|"));
    return cells;
}

QString markdownLine(const QStringList &cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString markdownSeparator(int cellCount)
{
    QStringList dashes;
    for (int i = 0; i < cellCount; ++i)
        dashes.append(QStringLiteral("---"));
    return markdownLine(dashes);
}

// One line of table text as cells: a Markdown row cell for cell, other text by its blanks
// and pipes. A Markdown separator line (dashes and pipes only) gives no cells.
QStringList splitRow(const QString &line)
{
    const bool markdown = isMarkdownRow(line);
    const QString inner = markdown ? line.mid(1, line.size() - 2) : line;
    if (markdownSeparatorLine().match(inner).hasMatch())
        return {};
    if (markdown)
        return splitMarkdownCells(inner);
    QStringList cells = splitPlainCells(inner);
    for (QString &c : cells)
        c = c.trimmed().replace(QStringLiteral("\\|"), QStringLiteral("|"));
    return cells;
}

}  // namespace

QVector<QStringList> parseTextTable(const QString &text)
{
    QVector<QStringList> rows;
    int widest = 0;
    for (const QString &line : tableLines(text)) {
        const QStringList cells = splitRow(line);
        if (cells.size() < 2)
            continue;
        widest = std::max(widest, int(cells.size()));
        rows.append(cells);
    }
    if (rows.size() < 2 || widest < 2)
        return {};
    for (QStringList &row : rows) {
        while (row.size() < widest)
            row.append(QString());
    }
    return rows;
}

QString blocksToMarkdownTable(const std::vector<OcrBlock> &blocks)
{
    const QVector<QStringList> grid = buildTableGrid(blocks);
    QStringList lines;
    if (grid.isEmpty()) {
        for (const OcrBlock &block : blocks) {
            const QString text = QString::fromUtf8(block.text.c_str()).trimmed();
            if (!text.isEmpty())
                lines.append(text);
        }
        return lines.join(QLatin1Char('\n'));
    }
    for (int r = 0; r < grid.size(); ++r) {
        QStringList cells;
        for (QString cell : grid[r]) {
            cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
            cell.replace(QStringLiteral("|"), QStringLiteral("\\|"));
            cells.append(cell.trimmed());
        }
        lines.append(markdownLine(cells));
        if (r == 0)
            lines.append(markdownSeparator(cells.size()));
    }
    return lines.join(QLatin1Char('\n'));
}

QString textToMarkdownTable(const QString &text)
{
    QStringList lines;
    for (const QString &line : tableLines(text)) {
        const QStringList cells = splitPlainCells(line);
        lines.append(markdownLine(cells));
        if (lines.size() == 1)
            lines.append(markdownSeparator(cells.size()));
    }
    if (lines.isEmpty())
        return text;
    return lines.join(QLatin1Char('\n'));
}

QString textToCsv(const QString &text)
{
    QVector<QStringList> rows;
    for (const QString &line : tableLines(text)) {
        // Read like parseTextTable, so that a table result copied as CSV loses neither its
        // empty cells nor its escaped pipes and gains no row of dashes.
        const QStringList cells = splitRow(line);
        if (!cells.isEmpty())
            rows.append(cells);
    }
    return rowsToCsv(rows);
}

QString rowsToCsv(const QVector<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows) {
        QStringList quoted;
        for (QString cell : row) {
            cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            quoted.append(QLatin1Char('"') + cell + QLatin1Char('"'));
        }
        lines.append(quoted.join(QLatin1Char(',')));
    }
    return lines.join(QStringLiteral("\r\n"));
}
