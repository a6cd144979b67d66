#pragma once
#include "engine/OcrBlock.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"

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
// that serves connections; only PDF rendering goes back there (JobControl::runAtHome).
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

    // Write the reply for one posted image, and for one uploaded file (a PDF by its name),
    // into out.
    void handleRawImage(ReplyBody &out, const QByteArray &body, bool coords, bool layout,
                        const std::string &layoutStrategy, bool pdf);
    void handleUploadedFile(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                            const std::string &layoutStrategy, bool pdf, int pdfDpi);

    // The blocks of an opaque image. The request's first recognition does not wait for an
    // engine in use elsewhere (EngineBusy: the request is answered 503 at once); later ones
    // wait their turn, so a request already under way is not cut short by the owner's own
    // single recognitions.
    std::vector<OcrBlock> recognizeImage(const QImage &image);

private:
    void recognizeImageDocument(ReplyBody &out, const QByteArray &bytes, const QByteArray &name, bool forUpload,
                                bool coords, bool layout, const std::string &layoutStrategy, bool pdf);
    void handlePdfUpload(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                         const std::string &layoutStrategy, bool pdf, int pdfDpi);

    // Takes pages from the request's allowance; false (nothing taken) when too few are left.
    bool takePages(int pages);
    // Pages of the PDF file, or -1 when it cannot be loaded; one page rendered on white, or
    // a null image, with the page's size in points when asked. Both run on the serving thread.
    int pdfPageCount(const QString &path);
    QImage renderPdfPage(const QString &path, int page, int dpi, QSizeF *pageSize = nullptr);

    EngineHolder *engine_;
    std::shared_ptr<JobControl> control_;
    int pagesLeft_;
    bool admitted_ = false;
};

// The reason given for a request over the page allowance, on every route.
extern const char kTooManyPagesMessage[];
