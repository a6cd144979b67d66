#include "http/RouteHelpers.h"

#include "documents/ResultJson.h"

#include <QDebug>

std::string upToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return (zero < 0 ? bytes : bytes.left(zero)).toStdString();
}

std::string pictureFailureText(const OpenFailure &failure)
{
    // A picture refused for what its decoding would take says so; the rest is one text.
    const bool named = failure.kind == OpenFailure::TooLarge || failure.kind == OpenFailure::OverBudget;
    return named ? failure.message() : std::string("cannot decode image");
}

std::string pdfFailureText(const OpenFailure &failure)
{
    return failure.kind == OpenFailure::NoPages ? "PDF has no pages" : "cannot load PDF";
}

void logLayoutFailure(const RecognisedPage &page, const QString &what)
{
    if (!page.layoutError.empty())
        qDebug().noquote() << QStringLiteral("[http] %1:").arg(what) << QString::fromStdString(page.layoutError);
}

HttpReply engineBusyReply()
{
    HttpReply reply = jsonError(503, "OCR engine busy, try again later");
    reply.extraHeaders = "Retry-After: 1\r\n";
    return reply;
}
