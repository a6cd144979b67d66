// "/ocr-raw", "/ocr" and "/ocr-batch": posted images to result documents.
#include "http/RecognitionWork.h"

#include "documents/FileKinds.h"
#include "documents/ResultJson.h"
#include "documents/SearchablePdfFile.h"
#include "http/JobControl.h"
#include "http/MultipartParser.h"
#include "http/OcrHttpServer.h"
#include "http/PdfInReply.h"
#include "http/ReplyBody.h"
#include "http/RouteHelpers.h"
#include "pipeline/RecognitionPipeline.h"
#include "platform/ConsoleLines.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kNdjson = "application/x-ndjson; charset=utf-8";

// One posted picture: its result document, or the error document that says why not.
class ImageDocumentSink : public PageSink {
public:
    ImageDocumentSink(ReplyBody &out, const std::string &file, bool forUpload, bool full, bool pdf)
        : out_(out), file_(file), forUpload_(forUpload), full_(full), pdf_(pdf)
    {
    }
    void openFailed(const OpenFailure &failure) override { error(pictureFailureText(failure)); }
    void pageDone(RecognisedPage &page) override
    {
        if (page.status != RecognisedPage::Recognised)
            return error(page.error);
        logLayoutFailure(page, QStringLiteral("layout failed"));
        auto document = [&](const std::string &pdfText) {
            return full_ ? buildFullResultJson(page.blocks, file_, pdfText)
                         : buildTextResultJson(page.blocks, file_, pdfText);
        };
        if (pdf_) {
            SearchablePdfFile searchable("[http]");
            searchable.addPage(page.image, page.blocks);
            if (searchable.finish())
                return appendDocumentWithPdf(out_, document(kPdfPlaceholder), searchable);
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
    bool full_;
    bool pdf_;
};

}  // namespace

void RecognitionWork::recognizeImageDocument(ReplyBody &out, const QByteArray &bytes, const QByteArray &name,
                                             bool forUpload, bool coords, bool layout,
                                             const std::string &layoutStrategy, bool pdf)
{
    const std::string file = upToZero(name);
    if (!takePages(1)) {
        out.append(forUpload ? buildFileErrorJson(file, tooManyPagesMessage()) : buildErrorJson(tooManyPagesMessage()));
        return;
    }
    // An unexpected failure replaces whatever this file had written with its error document.
    const qint64 start = out.size();
    ImageDocumentSink sink(out, file, forUpload, coords || layout, pdf);
    try {
        runPipeline(PageSource::pictureBytes(bytes), pipelineOptions(layout, layoutStrategy), sink);
        control_->throwIfCancelled();
    } catch (const PipelineInterrupt &) {
        throw;
    } catch (...) {
        out.truncate(start);
        const std::string message = currentExceptionText();
        out.append(forUpload ? buildFileErrorJson(file, message) : buildErrorJson(message));
    }
}

void RecognitionWork::handleRawImage(ReplyBody &out, const QByteArray &body, bool coords, bool layout,
                                     const std::string &layoutStrategy, bool pdf)
{
    recognizeImageDocument(out, body, QByteArray(), false, coords, layout, layoutStrategy, pdf);
}

void RecognitionWork::handleUploadedFile(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords,
                                         bool layout, const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    if (isPdfPath(QString::fromUtf8(name)))
        return handlePdfUpload(out, data, name, coords, layout, layoutStrategy, pdf, pdfDpi);
    recognizeImageDocument(out, data, name, true, coords, layout, layoutStrategy, pdf);
}

HttpReply RecognitionWork::rawImageRoute(const HttpRequest &request, const RequestOptions &o)
{
    ReplyBody out;
    handleRawImage(out, request.body, o.coords, o.layout, o.layoutStrategy, o.pdf);
    return out.takeReply(200, kJson);
}

HttpReply RecognitionWork::uploadRoute(const HttpRequest &request, const RequestOptions &o, bool batch)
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
    ReplyBody out;
    if (parts.size() == 1 && !batch) {
        handleUploadedFile(out, parts.first().data, parts.first().name, o.coords, o.layout, o.layoutStrategy, o.pdf,
                           o.pdfDpi);
        return out.takeReply(200, out.containsNewline() ? kNdjson : kJson);
    }
    for (const MultipartPart &part : parts) {
        handleUploadedFile(out, part.data, part.name, o.coords, o.layout, o.layoutStrategy, o.pdf, o.pdfDpi);
        if (!out.endsWithNewline())
            out.append(QByteArrayLiteral("\n"));
    }
    return out.takeReply(200, kNdjson);
}

namespace {

// The region the user marked: its one page, or why there is none.
struct ScreenshotSink : PageSink {
    RecognisedPage page;
    OpenFailure failure;
    bool opened = true;
    void openFailed(const OpenFailure &f) override
    {
        opened = false;
        failure = f;
    }
    void pageDone(RecognisedPage &done) override { page = std::move(done); }
};

}  // namespace

HttpReply RecognitionWork::screenshotRoute(const QImage &picture, const RequestOptions &o)
{
    ScreenshotSink sink;
    runPipeline(PageSource::decoded(picture), pipelineOptions(o.layout, o.layoutStrategy), sink);
    control_->throwIfCancelled();
    // What cannot be recognised here is the server's failure, answered as such.
    if (!sink.opened)
        throw std::runtime_error(sink.failure.message());
    if (sink.page.status != RecognisedPage::Recognised)
        throw std::runtime_error(sink.page.error);
    logLayoutFailure(sink.page, QStringLiteral("screenshot layout failed"));
    const std::vector<OcrBlock> &blocks = sink.page.blocks;
    const std::string json = o.coords || o.layout ? buildFullResultJson(blocks) : buildTextResultJson(blocks);
    return {200, kJson, QByteArray::fromStdString(json)};
}
