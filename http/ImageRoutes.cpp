#include "http/ImageRoutes.h"

#include "documents/FileKinds.h"
#include "documents/ResultJson.h"
#include "http/MultipartParser.h"
#include "http/PdfInReply.h"
#include "http/PdfRoutes.h"
#include "http/RecognitionWork.h"
#include "http/ReplyBody.h"
#include "http/RouteHelpers.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/ResultDocuments.h"
#include "pipeline/SearchablePdfOutput.h"
#include "platform/ConsoleLines.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kNdjson = "application/x-ndjson; charset=utf-8";

// One posted picture: its result document, or the error document that says why not.
class ImageDocumentSink : public PageSink {
public:
    ImageDocumentSink(ReplyBody &out, const std::string &file, bool forUpload, ResultDocuments documents, bool pdf)
        : out_(out), file_(file), forUpload_(forUpload), documents_(documents), pdf_(pdf)
    {
    }
    void openFailed(const OpenFailure &failure) override { error(pictureFailureText(failure)); }
    void pageDone(RecognisedPage &page) override
    {
        if (page.status != RecognisedPage::Recognised)
            return error(page.error);
        logLayoutFailure(page, QStringLiteral("layout failed"));
        auto document = [&](const std::string &pdfText) {
            return documents_.page(page.blocks, file_, pdfText);
        };
        if (pdf_) {
            const std::unique_ptr<SearchablePdfOutput> searchable = SearchablePdfOutput::temporary("[http]");
            searchable->addPage(page);
            if (searchable->finish())
                return appendDocumentWithPdf(out_, document(kPdfPlaceholder), *searchable);
        }
        out_.append(document(std::string()));
    }

private:
    void error(const std::string &message)
    {
        out_.append(forUpload_ ? buildFileErrorJson(file_, message) : buildErrorJson(message));
    }

    ReplyBody &out_;
    std::string file_;
    bool forUpload_;
    ResultDocuments documents_;
    bool pdf_;
};

void recognizeImageDocument(RecognitionWork &work, ReplyBody &out, const QByteArray &bytes, const QByteArray &name,
                            bool forUpload, bool coords, bool layout, const std::string &layoutStrategy, bool pdf)
{
    const std::string file = upToZero(name);
    if (!work.takePages(1)) {
        out.append(forUpload ? buildFileErrorJson(file, tooManyPagesMessage()) : buildErrorJson(tooManyPagesMessage()));
        return;
    }
    // An unexpected failure replaces whatever this file had written with its error document.
    const qint64 start = out.size();
    ImageDocumentSink sink(out, file, forUpload, ResultDocuments::forOptions(coords, layout), pdf);
    try {
        runPipeline(PageSource::pictureBytes(bytes), work.pipelineOptions(layout, layoutStrategy), sink);
        work.throwIfCancelled();
    } catch (const PipelineInterrupt &) {
        throw;
    } catch (...) {
        out.truncate(start);
        const std::string message = currentExceptionText();
        out.append(forUpload ? buildFileErrorJson(file, message) : buildErrorJson(message));
    }
}

}  // namespace

void handleRawImage(RecognitionWork &work, ReplyBody &out, const QByteArray &body, bool coords, bool layout,
                    const std::string &layoutStrategy, bool pdf)
{
    recognizeImageDocument(work, out, body, QByteArray(), false, coords, layout, layoutStrategy, pdf);
}

void handleUploadedFile(RecognitionWork &work, ReplyBody &out, const QByteArray &data, const QByteArray &name,
                        bool coords, bool layout, const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    if (isPdfPath(QString::fromUtf8(name)))
        return handlePdfUpload(work, out, data, name, coords, layout, layoutStrategy, pdf, pdfDpi);
    recognizeImageDocument(work, out, data, name, true, coords, layout, layoutStrategy, pdf);
}

HttpReply rawImageRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &o)
{
    ReplyBody out(work.replyClaim());
    handleRawImage(work, out, request.body, o.coords, o.layout, o.layoutStrategy, o.pdf);
    return out.takeReply(200, kJson);
}

HttpReply uploadRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &o, bool batch)
{
    const QVector<MultipartPart> parts =
        parseMultipart(request.body, request.headers.value(QStringLiteral("content-type")).toLatin1());
    if (parts.size() > kMaxMultipartParts)
        return {413, kJson, QByteArray::fromStdString(buildErrorJson(tooManyPartsMessage()))};
    if (parts.isEmpty()) {
        if (batch)
            return {200, kNdjson, QByteArray::fromStdString(buildErrorJson("no image in multipart data")) + '\n'};
        return {400, kJson,
                QByteArray::fromStdString(buildErrorJson("no image in multipart data (field name must be 'file')"))};
    }
    ReplyBody out(work.replyClaim());
    if (parts.size() == 1 && !batch) {
        handleUploadedFile(work, out, parts.first().data, parts.first().name, o.coords, o.layout, o.layoutStrategy, o.pdf,
                           o.pdfDpi);
        return out.takeReply(200, out.containsNewline() ? kNdjson : kJson);
    }
    for (const MultipartPart &part : parts) {
        handleUploadedFile(work, out, part.data, part.name, o.coords, o.layout, o.layoutStrategy, o.pdf, o.pdfDpi);
        if (!out.endsWithNewline())
            out.append(QByteArrayLiteral("\n"));
    }
    return out.takeReply(200, kNdjson);
}
