#pragma once
// PDF uploads on "/ocr" and "/ocr-batch", and "/ocr-pdf" (every part into one searchable
// PDF). They run on the request's worker (RecognitionWork).
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"

#include <QByteArray>

#include <string>

class RecognitionWork;
class ReplyBody;

// The reply for one uploaded PDF, written into out: one document for a one-page PDF, else a
// line per page and, with pdf, a summary line carrying the searchable PDF.
void handlePdfUpload(RecognitionWork &work, ReplyBody &out, const QByteArray &data, const QByteArray &name,
                     bool coords, bool layout, const std::string &layoutStrategy, bool pdf, int pdfDpi);

HttpReply searchablePdfRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &options);
