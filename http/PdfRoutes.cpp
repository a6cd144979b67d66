#include "http/PdfRoutes.h"

#include "documents/ResultJson.h"
#include "http/JobControl.h"
#include "http/MultipartParser.h"
#include "http/PdfInReply.h"
#include "http/RecognitionWork.h"
#include "http/ReplyBody.h"
#include "http/RouteHelpers.h"
#include "http/UnreadParts.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/PageLabel.h"
#include "pipeline/SearchablePdfOutput.h"
#include "pipeline/SourceRun.h"
#include "platform/ConsoleLines.h"

#include <QDebug>
#include <QIODevice>

#include <memory>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

}  // namespace

PdfUploadSink::PdfUploadSink(ReplyBody &out, const std::string &file, bool full, bool pdf,
                             const std::function<bool(int)> &takePages)
    : out_(out), file_(file), full_(full), takePages_(takePages)
{
    if (pdf)
        searchable_ = SearchablePdfOutput::temporary("[http]");
}

PdfUploadSink::~PdfUploadSink() = default;

void PdfUploadSink::openFailed(const OpenFailure &failure)
{
    out_.append(fileError(pdfFailureText(failure)));
}

bool PdfUploadSink::opened(const OpenedSource &source)
{
    if (!takePages_(source.pages)) {
        out_.append(fileError(tooManyPagesMessage()));
        return false;
    }
    single_ = source.pageCount == 1;
    return true;
}

void PdfUploadSink::pageDone(RecognisedPage &page)
{
    const int number = page.index + 1;
    if (single_)
        return singlePage(page);
    std::string line;
    switch (page.status) {
    case RecognisedPage::NotRendered:
        line = fileError("cannot render PDF page " + std::to_string(number));
        break;
    case RecognisedPage::Failed:
        line = fileError("page " + std::to_string(number) + " failed: " + page.error);
        break;
    case RecognisedPage::Recognised:
        logLayoutFailure(page, QStringLiteral("layout failed on PDF page%1").arg(number));
        if (searchable_) {
            searchable_->addPage(page);
            // The document goes into the reply as Base64 at the end: a reply that could
            // not be stored is refused now, not after every page has been drawn.
            if (const std::shared_ptr<QIODevice> pdf = searchable_->file())
                out_.reserve(base64Size(pdf->size()));
        }
        line = buildResultJson(page.blocks, full_, pageLabel(file_, page.index));
        break;
    }
    out_.append(line + '\n');
}

void PdfUploadSink::finish()
{
    if (!single_ && searchable_ && searchable_->pageCount() > 0 && searchable_->finish())
        appendDocumentWithPdf(out_, buildPdfSummaryJson(searchable_->pageCount(), kPdfPlaceholder) + '\n',
                              *searchable_);
}

void PdfUploadSink::singlePage(RecognisedPage &page)
{
    if (page.status == RecognisedPage::NotRendered)
        return out_.append(fileError("cannot render PDF page"));
    if (page.status == RecognisedPage::Failed)
        return out_.append(fileError(page.error));
    logLayoutFailure(page, QStringLiteral("layout failed on PDF page"));
    if (searchable_) {
        searchable_->addPage(page);
        if (searchable_->finish())
            return appendDocumentWithPdf(out_, buildResultJson(page.blocks, full_, file_, kPdfPlaceholder),
                                         *searchable_);
    }
    out_.append(buildResultJson(page.blocks, full_, file_));
}

std::string PdfUploadSink::fileError(const std::string &message) const
{
    return buildFileErrorJson(file_, message);
}

qint64 PdfUploadSink::base64Size(qint64 bytes)
{
    return (bytes + 2) / 3 * 4;
}

namespace {

// "/ocr-pdf": every page of every part into one searchable PDF; what could not be read is
// noted with its reason for the reply.
class OnePdfSink : public PageSink {
public:
    OnePdfSink(SearchablePdfOutput &document, ReplyDiskBudget::Claim &claim, UnreadParts &unread,
               const std::string &part)
        : document_(document), claim_(claim), unread_(unread), part_(part)
    {}
    void openFailed(const OpenFailure &failure) override
    {
        unread_.add(part_, 0, failure.pdf ? pdfFailureText(failure) : pictureFailureText(failure));
    }
    void pageDone(RecognisedPage &page) override
    {
        const int number = page.index + 1;  // 0 for a picture
        switch (page.status) {
        case RecognisedPage::NotRendered:
            return unread_.add(part_, number, "cannot render PDF page");
        case RecognisedPage::Failed:
            return unread_.add(part_, number, page.error);
        case RecognisedPage::Recognised:
            break;
        }
        logLayoutFailure(page, QStringLiteral("layout failed"));
        document_.addPage(page);
        // The document is the reply: one that could not be stored is refused as soon as it
        // grows too large, not after every page has been drawn.
        if (const std::shared_ptr<QIODevice> file = document_.file())
            claim_.cover(file->size());
    }

private:
    SearchablePdfOutput &document_;
    ReplyDiskBudget::Claim &claim_;
    UnreadParts &unread_;
    std::string part_;
};

// The parts of "/ocr-pdf", each into the one document; a part that could not be prepared is
// noted as unread without being run.
struct PreparedPart {
    std::string name;
    std::unique_ptr<WorkFile> file;  // a PDF part
    std::string failure;             // why a PDF part cannot be read
};

class OnePdfSources : public SourceSinks {
public:
    OnePdfSources(RecognitionWork &work, std::vector<PreparedPart> &parts, SearchablePdfOutput &document,
                  ReplyDiskBudget::Claim &claim, UnreadParts &unread)
        : work_(work), parts_(parts), document_(document), claim_(claim), unread_(unread)
    {}
    PageSink *begin(int index, RunSource &) override
    {
        const PreparedPart &p = parts_[size_t(index)];
        if (!p.failure.empty()) {
            unread_.add(p.name, 0, p.failure);
            return nullptr;
        }
        sink_ = std::make_unique<OnePdfSink>(document_, claim_, unread_, p.name);
        return sink_.get();
    }
    void ended(int index, PipelineEnd) override
    {
        work_.throwIfCancelled();
        parts_[size_t(index)].file.reset();
    }
    // Not a failure of the part: the request fails with it.
    void failed(int, const std::string &) override { throw; }

private:
    RecognitionWork &work_;
    std::vector<PreparedPart> &parts_;
    SearchablePdfOutput &document_;
    ReplyDiskBudget::Claim &claim_;
    UnreadParts &unread_;
    std::unique_ptr<OnePdfSink> sink_;
};

}  // namespace

HttpReply searchablePdfRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &o)
{
    const QVector<MultipartPart> parts =
        parseMultipart(request.body, request.headers.value(QStringLiteral("content-type")).toLatin1());
    if (parts.size() > kMaxMultipartParts)
        return {413, kJson, QByteArray::fromStdString(buildErrorJson(tooManyPartsMessage()))};
    if (parts.isEmpty())
        return {400, kJson, QByteArray::fromStdString(buildErrorJson("no image in multipart data"))};

    // One document comes out of the whole request: rather than leave pages out of it, a
    // request over the allowance is refused before any page is recognised. The PDFs are
    // written out and opened first, and each is read from what was opened to count it.
    const PipelineOptions options = work.pipelineOptions(o.layout, o.layoutStrategy);
    std::vector<PreparedPart> prepared;
    std::vector<RunSource> sources;
    int total = 0;
    for (const MultipartPart &part : parts) {
        PreparedPart p;
        p.name = part.name.toStdString();
        RunSource source{PageSource::pictureBytes(part.data), {}};
        if (isPdfUploadName(part.name)) {
            p.file = std::make_unique<WorkFile>(work.control(), part.data);
            if (p.file->path().isEmpty()) {
                p.failure = "cannot create temp file for PDF";
            } else {
                source = {PageSource::pdfFile(p.file->path()),
                          std::make_shared<PdfOpening>(openPdf(PageSource::pdfFile(p.file->path()), options.stop))};
                if (source.opened->ok)
                    total += source.opened->pageCount;
                else
                    p.failure = "cannot load PDF";
            }
            if (!p.failure.empty()) {
                p.file.reset();
                source.opened.reset();
            }
        } else {
            total += 1;
        }
        prepared.push_back(std::move(p));
        sources.push_back(std::move(source));
    }
    work.throwIfCancelled();
    if (!work.takePages(total))
        return {413, kJson, QByteArray::fromStdString(buildErrorJson(tooManyPagesMessage()))};

    // Each page goes into the document as soon as it is recognised, and the reply is sent
    // from the document's file.
    const std::unique_ptr<SearchablePdfOutput> document = SearchablePdfOutput::temporary("[http]");
    ReplyDiskBudget::Claim claim = work.replyClaim();
    UnreadParts unread;
    OnePdfSources each(work, prepared, *document, claim, unread);
    runSources(std::move(sources), options, each);
    work.throwIfCancelled();
    HttpReply reply;
    if (document->pageCount() == 0) {
        reply = {500, kJson, QByteArray::fromStdString(buildErrorJson("failed to recognize any image"))};
    } else {
        if (!document->finish())
            throw std::runtime_error("cannot build the searchable PDF");
        StoredFile stored;
        stored.file = document->file();
        stored.size = stored.file->size();
        claim.cover(stored.size);
        stored.claim = std::make_shared<ReplyDiskBudget::Claim>(std::move(claim));
        reply = HttpReply(200, "application/pdf", QByteArray());
        reply.bodyFile = stored.reader();
    }
    reply.extraHeaders = unread.headers();
    return reply;
}
