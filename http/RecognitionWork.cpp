#include "http/RecognitionWork.h"

#include "documents/ImageInput.h"
#include "documents/PdfHelper.h"
#include "engine/EngineHolder.h"
#include "http/EngineBusy.h"
#include "http/JobControl.h"
#include "http/OcrHttpServer.h"
#include "http/RouteHelpers.h"

const char kTooManyPagesMessage[] = "too many pages in one request (limit 500)";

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

// The document is opened for each use and closed again: between two uses the serving thread
// runs its event loop, and whatever runs there (the main window's PDF flow) may open another
// document in the process-wide slot.
int RecognitionWork::pdfPageCount(const QString &path)
{
    int pages = -1;
    control_->runAtHome([&] {
        if (PdfHelper::load(path)) {
            pages = PdfHelper::pageCount();
            PdfHelper::close();
        }
    });
    return pages;
}

QImage RecognitionWork::renderPdfPage(const QString &path, int page, int dpi, QSizeF *pageSize)
{
    QImage image;
    control_->runAtHome([&] {
        if (PdfHelper::load(path)) {
            image = PdfHelper::renderPage(page, dpi).toImage();
            if (pageSize)
                *pageSize = PdfHelper::pageSize(page);
            PdfHelper::close();
        }
    });
    return image;
}
