#pragma once
// Image and document steps shared by the recognition routes.
#include "engine/OcrBlock.h"
#include "http/HttpResponse.h"
#include "pipeline/RecognitionPipeline.h"

#include <QByteArray>
#include <QImage>

#include <stdexcept>
#include <string>
#include <vector>

// 503 with "OCR engine busy, try again later" and Retry-After: the line of requests waiting
// for the engine is full; the client may try again in a second.
HttpReply engineBusyReply();

// An upload is a PDF when its whole name, as sent, ends in ".pdf" in any letter case.
bool isPdfUploadName(const QByteArray &name);

// Why a posted picture or PDF could not be opened, in the service's words: "cannot decode
// image" (or the pixel limit's text, or what its decoding ran out of), "cannot load PDF",
// "PDF has no pages".
std::string pictureFailureText(const OpenFailure &failure);
std::string pdfFailureText(const OpenFailure &failure);

// Layout never fails a request: a page's layout failure is logged under what ("[http] what:
// message") and the blocks stay as the layout step left them.
void logLayoutFailure(const RecognisedPage &page, const QString &what);
