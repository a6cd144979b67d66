#include "http/PdfInReply.h"

#include "http/ReplyBody.h"
#include "pipeline/SearchablePdfOutput.h"

#include <QIODevice>

#include <memory>
#include <stdexcept>

const char kPdfPlaceholder[] = "@PDF@";

void appendDocumentWithPdf(ReplyBody &out, const std::string &document, const SearchablePdfOutput &pdf)
{
    // Inside a JSON string every quote is escaped, so the member with its quotes can only be
    // the document's own "pdf" member.
    const std::string member = std::string("\"pdf\":\"") + kPdfPlaceholder + "\"";
    const std::size_t at = document.find(member);
    const std::shared_ptr<QIODevice> file = pdf.file();
    if (at == std::string::npos || !file)
        throw std::logic_error("no PDF to put into the reply");
    const std::size_t placeholder = at + member.size() - 1 - (sizeof kPdfPlaceholder - 1);
    out.append(document.substr(0, placeholder));
    out.appendBase64(*file);
    out.append(document.substr(placeholder + sizeof kPdfPlaceholder - 1));
}
