#pragma once
#include <QString>

// The fields of a resident identity card read from its recognised text; what cannot be found
// is left empty.
namespace features {

struct IdCardInfo {
    QString name;
    QString gender;  // "男", "女" or empty
    QString ethnicity;
    QString birthDate;  // "yyyy-MM-dd" taken from the number, or empty
    QString address;
    QString idNumber;            // upper case, or empty
    bool idNumberValid = false;  // form and ISO 7064 MOD 11-2 check character both right
};

IdCardInfo parseIdCard(const QString &text);

}  // namespace features
