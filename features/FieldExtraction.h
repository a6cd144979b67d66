#pragma once
#include <QList>
#include <QString>

// Named fields read from the recognised text of one document image, and the structured
// result text the main window shows in place of the plain text. Extraction never fails:
// a field that cannot be found is written as "未识别".
namespace features {

struct IdCardInfo {
    QString name;
    QString gender;      // "男", "女" or empty
    QString ethnicity;
    QString birthDate;   // "yyyy-MM-dd" taken from the number, or empty
    QString address;
    QString idNumber;    // upper case, or empty
    bool idNumberValid = false;  // form and ISO 7064 MOD 11-2 check character both right
};

struct FieldEntry {
    QString label;
    QString value;
};

IdCardInfo parseIdCard(const QString &text);

// Appends {label, value}, with "未识别" in place of an empty value.
void appendField(QList<FieldEntry> &fields, const QString &label, const QString &value);

// The structured result for a document type key; keys other than the eight types
// ("text", "table", ...) give the generic title and no fields.
QString formatStructuredResult(const QString &typeKey, const QString &text);

} // namespace features
