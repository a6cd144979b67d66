/*
 * Turns recognised blocks into the texts the window shows, as stateless free functions that any
 * thread may call. tidyResultText is the shared clean-up: digit repair, then table-text cleanup.
 * plainResultText picks a Markdown table, a field listing or the repaired text. buildBlocksView
 * makes the coordinate view with one detail entry per boxed block.
 */
#include "mainwindow/results/ResultText.h"

#include "engine/BlockText.h"
#include "features/FieldExtraction.h"
#include "features/TypeDetection.h"
#include "layout/TableGrid.h"
#include "layout/TableText.h"
#include "layout/TextCleanup.h"

#include <QStringList>

QString shownBlockText(const std::vector<OcrBlock> &blocks)
{
    return QString::fromStdString(joinBlockText(blocks, BlockSeparator::Ends, true));
}

QString plainResultText(const std::vector<OcrBlock> &blocks)
{
    // Detection reads the digit-repaired, trimmed text.
    const QString fixed = fixDigitConfusions(shownBlockText(blocks)).trimmed();
    const QString type = features::detectDocumentType(fixed, blocks);
    // A table needs a non-empty grid. A table type without one falls through to the listing check,
    // since its type is not "text".
    if (type == QLatin1String("table") && !buildTableGrid(blocks).isEmpty()) {
        // Without a grid the Markdown rendering degrades to plain lines, which is no table.
        const QString table = blocksToMarkdownTable(blocks).trimmed();
        if (!table.isEmpty())
            return table;
    }
    if (type != QLatin1String("text")) {
        const QString listing = features::formatStructuredResult(type, fixed).trimmed();
        if (!listing.isEmpty())
            return listing;
    }
    // Reached for plain text, or when neither rendering gave anything after trimming.
    return fixed;
}

QString structuredSourceText(const std::vector<OcrBlock> &blocks)
{
    // Block texts are joined with newlines rather than with each block's own end.
    const QString text = QString::fromStdString(joinBlockText(blocks, BlockSeparator::NewLines, true));
    return fixDigitConfusions(text.trimmed());
}

QString orientationName(int angle)
{
    // Any angle other than 0 or 1 gives the unknown name.
    switch (angle) {
    case 0:
        return QStringLiteral("0°");
    case 1:
        return QStringLiteral("180°");
    default:
        return QStringLiteral("未知");
    }
}

QString tidyResultText(const QString &text)
{
    return cleanTableText(fixDigitConfusions(text));
}

BlocksView buildBlocksView(const std::vector<OcrBlock> &blocks)
{
    QStringList lines;
    QStringList details;
    int position = 0;
    for (const OcrBlock &block : blocks) {
        // Every block advances position, so detail numbers follow block order even when blocks are
        // skipped.
        ++position;
        const QString text = QString::fromStdString(block.text);
        if (!text.isEmpty())
            lines << text;
        // Fewer than 8 box values means no four-corner box: the text still counts toward plain,
        // but no detail entry is written.
        if (block.box.size() < 8)
            continue;
        const std::vector<int> &b = block.box;
        const QString corners = QStringLiteral("(%1,%2) - (%3,%4) - (%5,%6) - (%7,%8)")
                                    .arg(b[0])
                                    .arg(b[1])
                                    .arg(b[2])
                                    .arg(b[3])
                                    .arg(b[4])
                                    .arg(b[5])
                                    .arg(b[6])
                                    .arg(b[7]);
        details << QStringLiteral("文本块 %1: %2\n  置信度: %3\n  坐标: %4\n  角度: %5 (置信度: %6)")
                       .arg(QString::number(position), text, QString::number(double(block.score), 'f', 4), corners,
                            orientationName(block.angle), QString::number(double(block.angleScore), 'f', 4));
    }
    BlocksView view;
    view.plain = tidyResultText(lines.join(QLatin1Char('\n')));
    const QString detailText = details.join(QStringLiteral("\n\n"));
    // Without details, shown equals plain, with no headings.
    view.shown = detailText.isEmpty() ? view.plain
                                      : QStringLiteral("识别结果:\n%1\n\n详细信息:\n%2").arg(view.plain, detailText);
    return view;
}
