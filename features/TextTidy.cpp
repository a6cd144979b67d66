#include "features/TextTidy.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString replaced(QString text, const QString &pattern, const QString &after)
{
    return text.replace(QRegularExpression(pattern), after);
}

} // namespace

QString trimLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    return lines.join(QLatin1Char('\n'));
}

QString removeExtraBlankLines(const QString &text)
{
    return replaced(trimLines(text), QStringLiteral("\\n{3,}"), QStringLiteral("\n\n")).trimmed();
}

QString mergeIntoParagraphs(const QString &text)
{
    const QStringList parts = trimLines(text).split(QRegularExpression(QStringLiteral("\\n\\s*\\n")));
    QStringList kept;
    for (QString part : parts) {
        part = replaced(part, QStringLiteral("\\s*\\n\\s*"), QStringLiteral(" "));
        part = replaced(part, QStringLiteral("[ \\t]{2,}"), QStringLiteral(" "));
        part = part.trimmed();
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QStringLiteral("\n\n"));
}

QString breakAtPunctuation(const QString &text)
{
    QString out = replaced(trimLines(text), QStringLiteral("([。！？；;!?])\\s*"), QStringLiteral("\\1\n"));
    return replaced(out, QStringLiteral("\\n{3,}"), QStringLiteral("\n\n")).trimmed();
}

QString tidyTableGaps(const QString &text)
{
    QStringList lines = trimLines(text).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        line = replaced(line, QStringLiteral("[ \\t]{2,}"), QStringLiteral("\t"));
        line = replaced(line, QStringLiteral("\\s*[|｜]\\s*"), QStringLiteral("\t"));
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString fixChinesePunctuation(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char(','), QStringLiteral("，"))
        .replace(QLatin1Char(';'), QStringLiteral("；"))
        .replace(QLatin1Char(':'), QStringLiteral("："))
        .replace(QLatin1Char('?'), QStringLiteral("？"))
        .replace(QLatin1Char('!'), QStringLiteral("！"));
    out = replaced(out, QStringLiteral("\\.\\s*"), QStringLiteral("。"));
    out = replaced(out, QStringLiteral("\\s+([，。；：？！])"), QStringLiteral("\\1"));
    return out.trimmed();
}

QString removeSpaces(const QString &text)
{
    return replaced(text, QStringLiteral("[ \\t]+"), QString());
}
