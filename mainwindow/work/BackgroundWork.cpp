#include "mainwindow/work/BackgroundWork.h"

#include "engine/EngineHolder.h"
#include "mainwindow/work/GuiRelay.h"
#include "platform/BackgroundTask.h"
#include "platform/ConsoleLines.h"

BackgroundWork::BackgroundWork(QObject *parent)
    : QObject(parent), relay_(std::make_shared<GuiRelay>(this, "runRelayedCall"))
{}

BackgroundWork::~BackgroundWork()
{
    stop_->store(true);
    relay_->close();
}

bool BackgroundWork::engineIdle() const
{
    return !engine_ || !engine_->claimed();
}

std::shared_ptr<EngineClaim> BackgroundWork::claimEngine()
{
    if (!engine_)
        return nullptr;
    EngineClaim claim = engine_->tryClaim();
    if (!claim)
        return nullptr;
    return std::make_shared<EngineClaim>(std::move(claim));
}

void BackgroundWork::run(std::function<void()> work, std::function<void()> then, std::shared_ptr<EngineClaim> claim)
{
    std::shared_ptr<EngineHolder> engine = claim ? engine_ : nullptr;
    std::shared_ptr<GuiRelay> relay = relay_;
    BackgroundTask::post([work = std::move(work), then = std::move(then), claim = std::move(claim),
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

void BackgroundWork::shutDown(int waitMs)
{
    stop_->store(true);
    relay_->close();
    // A task may still be recognising (its watchdog gave the buttons back), or a flow's work
    // ending its page. Each holds its own reference to the engine, as the service does, so
    // letting go here never pulls the engine from under anyone; the wait only gives them the
    // chance to finish first.
    if (engine_)
        engine_->waitUnclaimed(waitMs);
    engine_.reset();
}

void BackgroundWork::runRelayedCall()
{
    relay_->runNext();
}
