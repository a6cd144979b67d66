#pragma once
#include "features/FieldExtraction.h"

#include <QList>
#include <QString>

#include <vector>

// Each of the eight document types as one row: how a text shows it is of that type, the
// fields read from it, and the file base name drawn from it. Type detection, the structured
// result and file naming walk this one table, so a type's words and patterns live together.
namespace features {

struct DocumentExtractor {
    QString key;      // "id_card", "bank_card", ...
    QString title;    // heads the structured result
    // Detection judges a text as given, and compact is that text without ASCII white space.
    // The type's own words in the text; null for none. Asked row by row, in the table's
    // order: a text that names two types is the earlier one's.
    bool (*named)(const QString &text, const QString &compact);
    // Weaker evidence, asked (row by row) only once no row was named; null for none.
    bool (*hinted)(const QString &text, const QString &compact);
    QList<FieldEntry> (*fields)(const QString &text);
    // The file base name drawn from the text's content ("张三_身份证", "发票_100.00").
    QString (*baseName)(const QString &text);
};

// The eight types in the order detection asks them (the per-type hotkeys have their own
// order, extractTypes()).
const std::vector<DocumentExtractor> &documentExtractors();
// The row of a type key; null for "table", "text" and unknown keys.
const DocumentExtractor *findExtractor(const QString &key);

} // namespace features
