#pragma once
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class EngineHolder;
class GuiRelay;

// The window's engine and its one way to run work off the GUI thread: work runs on the pool
// and what follows it runs back on the GUI thread, as long as the window is there. The engine
// is shared with the HTTP service and with each piece of work, each keeping it alive while it
// uses it; their recognitions take the engine in turns (EngineHolder's line).
class BackgroundWork : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWork(QObject *parent = nullptr);
    // Work still on the pool reports to nobody; a flow's work stops at its next page.
    ~BackgroundWork() override;

    // Null when the engine failed to start.
    void setEngine(std::shared_ptr<EngineHolder> engine) { engine_ = std::move(engine); }
    const std::shared_ptr<EngineHolder> &engine() const { return engine_; }
    // No recognition runs or waits for the engine: none of the window (a timed-out one
    // included), of a flow, of a request of the service.
    bool engineIdle() const;

    // work runs on the pool; then runs on the GUI thread, unless the owner has gone meanwhile.
    void run(std::function<void()> work, std::function<void()> then);
    // The way from the pool to the GUI thread, for work that reports as it goes (a flow's
    // pages as they are read); shared, so the work may outlive the window.
    std::shared_ptr<GuiRelay> relay() const { return relay_; }
    // Set once the window goes: a flow's work asks it between pages and while a page is drawn.
    std::shared_ptr<const std::atomic<bool>> stopFlag() const { return stop_; }

    // Teardown: stops the flows' work and closes the way back, then gives the work still using
    // the engine up to waitMs to end before letting go of the engine.
    void shutDown(int waitMs);

private slots:
    // One call a worker handed over through the relay.
    void runRelayedCall();

private:
    std::shared_ptr<EngineHolder> engine_;
    std::shared_ptr<GuiRelay> relay_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};
