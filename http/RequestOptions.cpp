/*
 * Turns a request target into its query map and per-request recognition options. parseQuery splits
 * the text after the first '?' on '&', and each piece at its first '='. fromQuery reads mode,
 * layout, pdf, pdfDpi and layoutStrategy, each with a default. routePath gives the part before '?'
 * that routes are matched on.
 */
#include "http/RequestOptions.h"

#include <QList>

namespace {

QString latin1UpToZero(const QByteArray &bytes)
{
    // Text stops at the first NUL byte: "a\0b" reads as "a".
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

bool isOn(const QString &value)
{
    const QString v = value.toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("on");
}

}  // namespace

QHash<QString, QString> parseQuery(const QByteArray &target)
{
    QHash<QString, QString> query;
    const int q = target.indexOf('?');
    if (q < 0)
        return query;
    const QList<QByteArray> pieces = target.mid(q + 1).split('&');
    for (const QByteArray &piece : pieces) {
        const int eq = piece.indexOf('=');
        // A piece starting with "=" fails this test, so it is kept whole as a key with an empty
        // value: "=x" becomes key "=x".
        if (eq > 0)
            query.insert(latin1UpToZero(piece.left(eq)), latin1UpToZero(piece.mid(eq + 1)));
        else if (!piece.isEmpty())
            query.insert(latin1UpToZero(piece), QString());
    }
    return query;
}

RequestOptions RequestOptions::fromQuery(const QHash<QString, QString> &query)
{
    RequestOptions o;
    // Compared case-insensitively; any other value leaves coords off.
    o.coords = query.value(QStringLiteral("mode")).toLower() == QLatin1String("coords");
    o.layout = isOn(query.value(QStringLiteral("layout"), QStringLiteral("0")));
    o.pdf = isOn(query.value(QStringLiteral("pdf"), QStringLiteral("0")));
    bool ok = false;
    // A non-number becomes 0, which is then raised to 72. "pdfDpi=600" is lowered to 300.
    int dpi = query.value(QStringLiteral("pdfDpi"), QString::number(kDefaultPdfDpi)).toInt(&ok, 10);
    if (!ok)
        dpi = 0;
    o.pdfDpi = qBound(72, dpi, 300);
    o.layoutStrategy =
        query.value(QStringLiteral("layoutStrategy"), QString::fromStdString(o.layoutStrategy)).toUtf8().toStdString();
    return o;
}

QByteArray routePath(const QByteArray &target)
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}
