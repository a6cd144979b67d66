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
    return !engine_ || !engine_->inUse();
}

void BackgroundWork::run(std::function<void()> work, std::function<void()> then)
{
    std::shared_ptr<GuiRelay> relay = relay_;
    BackgroundTask::post([work = std::move(work), then = std::move(then), relay]() mutable {
        // The way back is taken whatever happens: a flow that never heard of its work again
        // would keep the window busy for good.
        try {
            work();
        } catch (...) {
            qWarning("[mainwindow] background work failed: %s", currentExceptionText().c_str());
        }
        // Whatever the work held (the engine with it) goes first. The busy state covers the
        // moment until the GUI thread has taken the news.
        work = nullptr;
        relay->post(std::move(then));
    });
}

void BackgroundWork::shutDown(int waitMs)
{
    stop_->store(true);
    relay_->close();
    // A task may still be recognising (its watchdog gave the buttons back), or a flow's work
    // ending its page; a waiting one leaves the line at the stop. Each holds its own reference
    // to the engine, as the service does, so letting go here never pulls the engine from
    // under anyone; the wait only gives them the chance to finish first.
    if (engine_)
        engine_->waitIdle(waitMs);
    engine_.reset();
}

void BackgroundWork::runRelayedCall()
{
    relay_->runNext();
}
