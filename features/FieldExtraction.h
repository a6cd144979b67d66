#pragma once
#include "features/DocumentExtractors.h"
#include "features/IdCard.h"

#include <QString>

// The structured result text the main window shows in place of the plain text: the fields
// of the document's type (DocumentExtractors), then the text as recognised. Extraction never
// fails: a field that cannot be found is written as "未识别".
namespace features {

// The structured result for a document type key; keys other than the eight types
// ("text", "table", ...) give the generic title and no fields.
QString formatStructuredResult(const QString &typeKey, const QString &text);

}  // namespace features
