#include "http/RecognitionWork.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "engine/EngineHolder.h"
#include "http/EngineBusy.h"
#include "http/JobControl.h"
#include "http/OcrHttpServer.h"
#include "http/RouteHelpers.h"

std::string tooManyPagesMessage()
{
    return "too many pages in one request (limit " + std::to_string(OcrHttpServer::kMaxPdfPages) + ")";
}

RecognitionWork::RecognitionWork(EngineHolder *engine, std::shared_ptr<JobControl> control)
    : engine_(engine), control_(std::move(control)), pagesLeft_(OcrHttpServer::kMaxPdfPages)
{
}

std::vector<OcrBlock> RecognitionWork::recognizeImage(const EngineInput &input)
{
    control_->throwIfCancelled();
    if (admitted_)
        return engine_->recognize(input.pixels());
    std::vector<OcrBlock> blocks;
    if (!engine_->tryRecognize(input.pixels(), blocks))
        throw EngineBusy();
    admitted_ = true;
    return blocks;
}

bool RecognitionWork::takePages(int pages)
{
    if (pages > pagesLeft_)
        return false;
    pagesLeft_ -= pages;
    return true;
}

QImage RecognitionWork::renderPdfPage(const PdfDocument &document, int page, int dpi)
{
    control_->throwIfCancelled();
    const std::shared_ptr<JobControl> control = control_;
    QImage image = document.renderPage(page, dpi, [control] { return control->cancelled(); });
    control_->throwIfCancelled();
    return image;
}
