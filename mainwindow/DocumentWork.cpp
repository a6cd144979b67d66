/*
 * Worker-side reading and recognition. runDocumentWork opens a picture file or a PDF and reports
 * whether it opened. It then reports started and done for each page, and finishPage turns each
 * picture into a PageDone.
 */
#include "mainwindow/DocumentWork.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"


namespace {

PageDone finishPage(const DocumentWork &work, int page, const QImage &picture, const QSizeF &pageSize,
                    EngineHolder &engine)
{
    PageDone done;
    done.page = page;
    // A null picture, from a failed or cut-short render, becomes NotRendered without calling the
    // engine.
    if (picture.isNull()) {
        done.status = PageDone::NotRendered;
        return done;
    }
    done.outcome = recognizePage(engine, picture, work.layoutMode, work.strategy);
    if (done.outcome.status != PageOutcome::Recognised) {
        done.status = PageDone::Failed;
        // The opaque picture is dropped so a PageDone carries no full image back to the GUI
        // thread. Only the encoded PNG returns, and only when asked for.
        done.outcome.opaque = QImage();
        return done;
    }
    done.status = PageDone::Recognised;
    // Encoding the page is the costly part of saving it: done here, not on the GUI thread,
    // and once for both the auto-saved picture and the searchable page.
    if (work.keepPng || work.keepRecord)
        done.png = imageToPng(done.outcome.opaque);
    // The record reuses the same PNG bytes rather than encoding the page a second time.
    if (work.keepRecord)
        done.record = PdfPageData{done.png, done.outcome.blocks, pageSize};
    done.outcome.opaque = QImage();
    return done;
}

} // namespace

void runDocumentWork(const DocumentWork &work, EngineHolder &engine, const std::atomic<bool> &stop,
                     const WorkReport &report)
{
    if (!work.pdf) {
        const ImageRead read = readImageFile(work.path);
        report.opened(read.status == ImageRead::Ok);
        if (read.status != ImageRead::Ok || stop)
            return;
        // Page -1 marks a picture file, both for started and in PageDone.
        report.started(-1);
        report.done(finishPage(work, -1, read.image, QSizeF(), engine));
        return;
    }

    PdfDocument document(work.path);
    report.opened(document.isOpen());
    if (!document.isOpen())
        return;
    const auto stopped = [&stop] { return stop.load(); };
    for (int page : work.pages) {
        if (stop)
            return;
        report.started(page);
        const QImage rendered = document.renderPage(page, work.dpi, stopped);
        // Checked again after rendering, since the stop callback may have cut the render short and
        // its page must not be reported.
        if (stop)
            return;
        const PageDone done = finishPage(work, page, rendered, document.pageSize(page), engine);
        report.done(done);
        // Only Failed ends the work early; a NotRendered page is reported and the loop goes on.
        if (done.status == PageDone::Failed && work.stopAtFailure)
            return;
    }
}
