#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// Each of the eight document types as one row: how a text shows it is of that type, the
// fields read from it, and the file base name drawn from it. Type detection, the structured
// result and file naming walk this one table, so a type's words and patterns live together.
namespace features {

struct FieldEntry {
    QString label;
    QString value;
};

// Appends {label, value}, with "未识别" in place of an empty value.
void appendField(QList<FieldEntry> &fields, const QString &label, const QString &value);

struct DocumentExtractor {
    QString key;    // "id_card", "bank_card", ...
    QString title;  // heads the structured result
    // The type's own words: a text that holds any of them names the type. Rows are asked in
    // the table's order, so a text that names two types is the earlier one's.
    QStringList words;
    // Further own words that a list does not hold (the banks' names); null for none.
    bool (*named)(const QString &text);
    // Weaker evidence in the text without ASCII white space, asked (row by row) only once no
    // row was named; null for none.
    bool (*hinted)(const QString &compact);
    QList<FieldEntry> (*fields)(const QString &text);
    // The file base name of the type, and the one drawn from the text's content ("张三_身份证",
    // "发票_100.00"; empty where the content gives none), null where none is drawn.
    QString fileName;
    QString (*contentName)(const QString &text);

    bool namedIn(const QString &text) const;
    QString fileNameFor(const QString &text) const;
};

// The eight types in the order detection asks them (the per-type hotkeys have their own
// order, extractTypes()).
const std::vector<DocumentExtractor> &documentExtractors();
// The row of a type key; null for "table", "text" and unknown keys.
const DocumentExtractor *findExtractor(const QString &key);

}  // namespace features
