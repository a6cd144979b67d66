#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

// Each of the eight document types as one row: its label and default hotkey, its place in the
// menus, how a text shows it is of that type, the fields read from it, and the file base name
// drawn from it. The menus and hotkeys (extractTypes), type detection, the structured result
// and file naming walk this one table, so everything about a type lives in its row.
namespace features {

struct FieldEntry {
    QString label;
    QString value;
};

// Appends {label, value}, with "未识别" in place of an empty value.
void appendField(QList<FieldEntry> &fields, const QString &label, const QString &value);

struct DocumentExtractor {
    QString key;            // "id_card", "bank_card", ...
    QString label;          // the type's name in the menus and hotkey rows
    QString defaultHotkey;  // the hotkey text when the user set none; "无" = no hotkey
    // Its place in the menus, the hotkey rows and the settings (0 first); the table's own
    // order is the order of detection.
    int menuOrder;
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

// The eight types in the order detection asks them (the menus have their own order,
// extractTypes()).
const std::vector<DocumentExtractor> &documentExtractors();

struct ExtractType {
    QString key;
    QString label;
    QString defaultHotkey;
};

// The table's types in menu order: a row's position numbers the per-type hotkeys.
QList<ExtractType> extractTypes();
// The same as (label, key) pairs, the entries of the capture overlay's extraction menu.
QList<QPair<QString, QString>> extractMenuEntries();
// The row of a type key; null for "table", "text" and unknown keys.
const DocumentExtractor *findExtractor(const QString &key);

}  // namespace features
