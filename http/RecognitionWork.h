#pragma once
#include "engine/OcrBlock.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"
#include "pipeline/RecognitionPipeline.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class EngineHolder;
class JobControl;
class ReplyBody;

// The recognising routes for one request: "/ocr-raw", "/ocr", "/ocr-batch", "/ocr-pdf", and
// the recognition behind "/screenshot". It runs on a worker thread, away from the thread
// that serves connections, and renders its PDF pages there too: a page that takes long to
// draw holds up this request only.
//
// One request may recognise at most OcrHttpServer::kMaxPdfPages pages in all, counting
// every page of every PDF and every image among its parts.
class RecognitionWork {
public:
    // engine is borrowed and not null.
    RecognitionWork(EngineHolder *engine, std::shared_ptr<JobControl> control);

    // Route bodies: the whole reply of the request.
    HttpReply rawImageRoute(const HttpRequest &request, const RequestOptions &options);
    HttpReply uploadRoute(const HttpRequest &request, const RequestOptions &options, bool batch);
    HttpReply searchablePdfRoute(const HttpRequest &request, const RequestOptions &options);
    // The region the user marked for "/screenshot".
    HttpReply screenshotRoute(const QImage &picture, const RequestOptions &options);

    // Write the reply for one posted image, and for one uploaded file (a PDF by its name),
    // into out.
    void handleRawImage(ReplyBody &out, const QByteArray &body, bool coords, bool layout,
                        const std::string &layoutStrategy, bool pdf);
    void handleUploadedFile(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                            const std::string &layoutStrategy, bool pdf, int pdfDpi);

    // The blocks of a picture. The request holds the engine's claim (OcrHttpServer::startJob):
    // no one else recognises meanwhile.
    std::vector<OcrBlock> recognizeImage(const EngineInput &input);

private:
    void recognizeImageDocument(ReplyBody &out, const QByteArray &bytes, const QByteArray &name, bool forUpload,
                                bool coords, bool layout, const std::string &layoutStrategy, bool pdf);
    void handlePdfUpload(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                         const std::string &layoutStrategy, bool pdf, int pdfDpi);

    // Takes pages from the request's allowance; false (nothing taken) when too few are left.
    bool takePages(int pages);
    // How this request's pages go through the pipeline: recognised by recognizeImage, laid
    // out when asked, stopped (between pages and while one is drawn) when the service stops.
    PipelineOptions pipelineOptions(bool layout, const std::string &strategy);

    EngineHolder *engine_;
    std::shared_ptr<JobControl> control_;
    int pagesLeft_;
};

// The reason given for a request over the page allowance, on every route:
// "too many pages in one request (limit 500)".
std::string tooManyPagesMessage();
