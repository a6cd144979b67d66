#pragma once
// "/ocr-raw", "/ocr" and "/ocr-batch": posted pictures (and PDFs among the uploads) to result
// documents. They run on the request's worker (RecognitionWork).
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"

#include <QByteArray>

#include <string>

class RecognitionWork;
class ReplyBody;

HttpReply rawImageRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &options);
HttpReply uploadRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &options, bool batch);

// Write the reply for one posted picture, and for one uploaded file (a PDF by its name),
// into out.
void handleRawImage(RecognitionWork &work, ReplyBody &out, const QByteArray &body, bool coords, bool layout,
                    const std::string &layoutStrategy, bool pdf);
void handleUploadedFile(RecognitionWork &work, ReplyBody &out, const QByteArray &data, const QByteArray &name,
                        bool coords, bool layout, const std::string &layoutStrategy, bool pdf, int pdfDpi);
