#include "http/RouteHelpers.h"

#include "documents/FileKinds.h"
#include "documents/ResultJson.h"

#include <QDebug>

bool isPdfUploadName(const QByteArray &name)
{
    // Every byte counts: QString::fromUtf8 of the QByteArray alone would stop at a zero byte.
    return isPdfPath(QString::fromUtf8(name.constData(), name.size()));
}

std::string pictureFailureText(const OpenFailure &failure)
{
    // A picture refused for what its decoding would take says so; the rest is one text.
    const bool named = failure.kind == OpenFailure::TooLarge || failure.kind == OpenFailure::OverBudget;
    return named ? failure.message() : std::string("cannot decode image");
}

std::string pdfFailureText(const OpenFailure &failure)
{
    // A document refused for a picture whose decoding would ask too much says so.
    const bool named = failure.kind == OpenFailure::NoPages || failure.kind == OpenFailure::OverBudget;
    return named ? failure.message() : std::string("cannot load PDF");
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
