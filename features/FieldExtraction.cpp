/*
 * Joins lines: the type's title or a generic one, a rule, one "label：value" line per field, a
 * blank line, then a heading, a rule and the trimmed recognised text.
 */
#include "features/FieldExtraction.h"

#include <QStringList>

namespace features {

namespace {

const QString kRule = QStringLiteral("----------------");

}  // namespace

QString formatStructuredResult(const QString &typeKey, const QString &text)
{
    const DocumentExtractor *type = findExtractor(typeKey);
    QStringList out = {type ? type->title : QStringLiteral("智能信息提取"), kRule};
    if (type) {
        for (const FieldEntry &f : type->fields(text))
            out.append(f.label + QStringLiteral("：") + f.value);
    }
    out << QString() << QStringLiteral("原始识别文本") << kRule << text.trimmed();
    return out.join(QLatin1Char('\n'));
}

}  // namespace features
