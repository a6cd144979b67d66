// The window's one way to run work off the GUI thread (recognitions, the PDF and batch flows'
// pages, writing their searchable PDFs) and to take what it gave back on the GUI thread.
#include "mainwindow/WindowController.h"

#include "engine/EngineHolder.h"
#include "mainwindow/DocumentWork.h"
#include "mainwindow/GuiRelay.h"
#include "platform/ConsoleLines.h"

#include <QtConcurrent>

bool WindowController::engineIdle() const
{
    return !engine_ || !engine_->claimed();
}

std::shared_ptr<EngineClaim> WindowController::claimEngine()
{
    EngineClaim claim = engine_->tryClaim();
    if (!claim)
        return nullptr;
    return std::make_shared<EngineClaim>(std::move(claim));
}

void WindowController::runOffGui(std::function<void()> work, std::function<void()> then,
                                 std::shared_ptr<EngineClaim> claim)
{
    std::shared_ptr<EngineHolder> engine = claim ? engine_ : nullptr;
    std::shared_ptr<GuiRelay> relay = relay_;
    QtConcurrent::run([work = std::move(work), then = std::move(then), claim = std::move(claim),
                       engine = std::move(engine), relay]() mutable {
        // The way back is taken whatever happens: a flow that never heard of its work again
        // would keep the window busy for good.
        try {
            work();
        } catch (...) {
            qWarning("[mainwindow] background work failed: %s", currentExceptionText().c_str());
        }
        // Whatever the work held goes first, then the claim (a claim no longer held means the
        // pool is done with the engine, which teardown waits for), then the engine. The busy
        // state covers the moment until the GUI thread has taken the news.
        work = nullptr;
        claim.reset();
        engine.reset();
        relay->post(std::move(then));
    });
}

void WindowController::startDocumentWork(const DocumentWork &work, const WorkHandlers &handlers)
{
    std::shared_ptr<GuiRelay> relay = relay_;
    std::shared_ptr<const std::atomic<bool>> stop = flowStop_;
    std::shared_ptr<EngineHolder> engine = engine_;
    runOffGui(
        [work, handlers, relay, stop, engine] {
            WorkReport report;
            report.opened = [&](bool opened) { relay->post([handlers, opened] { handlers.opened(opened); }); };
            report.started = [&](int page) { relay->post([handlers, page] { handlers.started(page); }); };
            report.done = [&](const PageDone &done) { relay->post([handlers, done] { handlers.done(done); }); };
            runDocumentWork(work, *engine, *stop, report);
        },
        [handlers, stop] {
            // A flow stopped by teardown has nobody left to show its result to.
            if (!*stop)
                handlers.ended();
        },
        flowClaim_);
}

void WindowController::runRelayedCall()
{
    relay_->runNext();
}
