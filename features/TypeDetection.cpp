/*
 * Decides which kind of document recognised text is, and proposes a file name for it. The first
 * pass runs over the extractors in their listed order and picks the first one the text names; the
 * second pass does the same with their hints, checked against the compacted text. When no
 * extractor matches, the blocks' grid decides between "table" and "text". The base name is built
 * from the text after digit confusions are fixed.
 */
#include "features/TypeDetection.h"

#include "features/DocumentExtractors.h"
#include "features/DocumentTypes.h"
#include "layout/TableGrid.h"
#include "layout/TextCleanup.h"

#include <QStringList>

namespace features {

namespace {

bool gridIsTable(const QVector<QStringList> &grid)
{
    // A table needs at least two rows that each have two or more non-blank cells. For example, a
    // three-row grid in which only one row has two filled cells is not a table.
    if (grid.size() < 2)
        return false;
    int fullRows = 0;
    for (const QStringList &row : grid) {
        int filled = 0;
        for (const QString &cell : row) {
            if (!cell.trimmed().isEmpty())
                ++filled;
        }
        if (filled >= 2)
            ++fullRows;
    }
    return fullRows >= 2;
}

}  // namespace

QString detectDocumentType(const QString &text, const std::vector<OcrBlock> &blocks)
{
    const QString compact = compactText(text);
    const std::vector<DocumentExtractor> &types = documentExtractors();
    for (const DocumentExtractor &type : types) {
        if (type.namedIn(text))
            return type.key;
    }
    for (const DocumentExtractor &type : types) {
        if (type.hinted && type.hinted(compact))
            return type.key;
    }
    // This pass runs only when no extractor matched.
    if (gridIsTable(buildTableGrid(blocks)))
        return QStringLiteral("table");
    return QStringLiteral("text");
}

QString suggestBaseName(const QString &text, const std::vector<OcrBlock> &blocks, const QString &fallback)
{
    // The same fixed text is used both to detect the type and to build the name, so both see the
    // same characters.
    const QString fixed = fixDigitConfusions(text);
    const QString type = detectDocumentType(fixed, blocks);
    if (const DocumentExtractor *row = findExtractor(type))
        return row->fileNameFor(fixed);
    // "table" has no extractor, so it gets a fixed name. Plain text falls back to the given name,
    // or "OCR" when that name is blank.
    if (type == QLatin1String("table"))
        return QStringLiteral("表格识别");
    const QString fallbackBase = fallback.trimmed();
    return sanitizeFileName(fallbackBase.isEmpty() ? QStringLiteral("OCR") : fallbackBase);
}

}  // namespace features
