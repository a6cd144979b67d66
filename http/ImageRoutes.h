#pragma once
// "/ocr-raw", "/ocr" and "/ocr-batch": posted pictures (and PDFs among the uploads) to result
// documents. They run on the request's worker (RecognitionWork).
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/RequestOptions.h"

class RecognitionWork;

HttpReply rawImageRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &options);
HttpReply uploadRoute(RecognitionWork &work, const HttpRequest &request, const RequestOptions &options, bool batch);
