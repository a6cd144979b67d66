#include "http/ImageRoutes.h"

#include "documents/ResultJson.h"
#include "http/JobControl.h"
#include "http/MultipartParser.h"
#include "http/PdfInReply.h"
#include "http/PdfRoutes.h"
#include "http/RecognitionWork.h"
#include "http/ReplyBody.h"
#include "http/RouteHelpers.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/SearchablePdfOutput.h"
#include "pipeline/SourceRun.h"
#include "platform/ConsoleLines.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kNdjson = "application/x-ndjson; charset=utf-8";

// One posted picture: its result document, or the error document that says why not.
class ImageDocumentSink : public PageSink {
public:
    ImageDocumentSink(ReplyBody &out, const std::string &file, bool forUpload, bool full, bool pdf)
        : out_(out), file_(file), forUpload_(forUpload), full_(full), pdf_(pdf)
    {}
    void openFailed(const OpenFailure &failure) override { error(pictureFailureText(failure)); }
    void pageDone(RecognisedPage &page) override
    {
        if (page.status != RecognisedPage::Recognised)
            return error(page.error);
        logLayoutFailure(page, QStringLiteral("layout failed"));
        auto document = [&](const std::string &pdfText) { return buildResultJson(page.blocks, full_, file_, pdfText); };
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
    bool full_;  // every block with its box (coordinates or a layout asked)
    bool pdf_;
};

// Posted pictures and uploaded files, each in turn into the reply: its documents, or the
// error document that says why not. An unexpected failure replaces whatever the file had
// written with its error document; the next file is read all the same.
struct Upload {
    QByteArray data;
    QByteArray name;
};

class UploadSources : public SourceSinks {
public:
    // forUpload: error documents name their file (not so for a raw picture); linePerFile:
    // every file's answer ends its own line.
    UploadSources(RecognitionWork &work, ReplyBody &out, const std::vector<Upload> &uploads, const RequestOptions &o,
                  bool forUpload, bool linePerFile)
        : work_(work), out_(out), uploads_(uploads), o_(o), forUpload_(forUpload), linePerFile_(linePerFile)
    {}

    PageSink *begin(int index, RunSource &source) override
    {
        const Upload &upload = uploads_[size_t(index)];
        file_ = upload.name.toStdString();
        start_ = out_.size();
        imageSink_.reset();
        pdfSink_.reset();
        const bool full = o_.coords || o_.layout;
        if (forUpload_ && isPdfUploadName(upload.name)) {
            // The PDF renderer reads files only.
            temp_ = std::make_unique<WorkFile>(work_.control(), upload.data);
            if (temp_->path().isEmpty()) {
                out_.append(buildFileErrorJson(file_, "cannot create temp file for PDF"));
                return passedBy();
            }
            source.source = PageSource::pdfFile(temp_->path(), {}, o_.pdfDpi);
            pdfSink_ = std::make_unique<PdfUploadSink>(out_, file_, full, o_.pdf,
                                                       [this](int pages) { return work_.takePages(pages); });
            return pdfSink_.get();
        }
        if (!work_.takePages(1)) {
            error(tooManyPagesMessage());
            return passedBy();
        }
        source.source = PageSource::pictureBytes(upload.data);
        imageSink_ = std::make_unique<ImageDocumentSink>(out_, file_, forUpload_, full, o_.pdf);
        return imageSink_.get();
    }

    void ended(int, PipelineEnd end) override
    {
        work_.throwIfCancelled();
        if (pdfSink_ && end == PipelineEnd::Done)
            pdfSink_->finish();
        done();
    }

    void failed(int, const std::string &what) override
    {
        out_.truncate(start_);
        if (pdfSink_)
            out_.append(buildFileErrorJson(file_, what));
        else
            error(what);
        done();
    }

private:
    void error(const std::string &message)
    {
        out_.append(forUpload_ ? buildFileErrorJson(file_, message) : buildErrorJson(message));
    }
    PageSink *passedBy()
    {
        done();
        return nullptr;
    }
    void done()
    {
        temp_.reset();
        if (linePerFile_ && !out_.endsWithNewline())
            out_.append(QByteArrayLiteral("\n"));
    }

    RecognitionWork &work_;
    ReplyBody &out_;
    const std::vector<Upload> &uploads_;
    RequestOptions o_;
    bool forUpload_;
    bool linePerFile_;
    std::string file_;
    qint64 start_ = 0;
    std::unique_ptr<WorkFile> temp_;
    std::unique_ptr<ImageDocumentSink> imageSink_;
    std::unique_ptr<PdfUploadSink> pdfSink_;
};

void recognizeUploads(RecognitionWork &work, ReplyBody &out, const std::vector<Upload> &uploads,
                      const RequestOptions &o, bool forUpload, bool linePerFile)
{
    UploadSources each(work, out, uploads, o, forUpload, linePerFile);
    // Each source is made as its turn comes (a PDF written out for the renderer).
    runSources(std::vector<RunSource>(uploads.size()), work.pipelineOptions(o.layout, o.layoutStrategy), each);
    work.throwIfCancelled();
}

}  // namespace

HttpReply rawImageRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &o)
{
    ReplyBody out(work.replyClaim());
    recognizeUploads(work, out, {{request.body, QByteArray()}}, o, false, false);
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
    std::vector<Upload> uploads;
    for (const MultipartPart &part : parts)
        uploads.push_back({part.data, part.name});
    // One file outside a batch is answered as the one document it makes (several lines for
    // a PDF of several pages).
    const bool one = parts.size() == 1 && !batch;
    recognizeUploads(work, out, uploads, o, true, !one);
    if (one)
        return out.takeReply(200, out.containsNewline() ? kNdjson : kJson);
    return out.takeReply(200, kNdjson);
}
