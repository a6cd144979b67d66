#pragma once
// PDF uploads on "/ocr" and "/ocr-batch", and "/ocr-pdf" (every part into one searchable
// PDF). They run on the request's worker (RecognitionWork).
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"
#include "pipeline/RecognitionPipeline.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

class RecognitionWork;
class ReplyBody;
class SearchablePdfOutput;

// The pages of one uploaded PDF into out: one document for a one-page PDF, else a line per
// page and, with pdf, a summary line carrying the searchable PDF of every page. takePages
// holds the document to the request's page allowance.
class PdfUploadSink : public PageSink {
public:
    PdfUploadSink(ReplyBody &out, const std::string &file, bool full, bool pdf,
                  const std::function<bool(int)> &takePages);
    ~PdfUploadSink() override;

    void openFailed(const OpenFailure &failure) override;
    bool opened(const OpenedSource &source) override;
    void pageDone(RecognisedPage &page) override;
    // After the last page of a document of several: the summary line with the searchable PDF.
    void finish();

private:
    void singlePage(RecognisedPage &page);
    std::string fileError(const std::string &message) const;
    static qint64 base64Size(qint64 bytes);

    ReplyBody &out_;
    std::string file_;
    bool full_;  // every block with its box (coordinates or a layout asked)
    std::function<bool(int)> takePages_;
    std::unique_ptr<SearchablePdfOutput> searchable_;
    bool single_ = false;
};

HttpReply searchablePdfRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &options);
