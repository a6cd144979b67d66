#pragma once
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class EngineClaim;
class EngineHolder;
class GuiRelay;

// The window's engine and its one way to run work off the GUI thread: work runs on the pool
// and what follows it runs back on the GUI thread, as long as the window is there. The engine
// is shared with the HTTP service and with each piece of work, each keeping it alive while it
// uses it; who recognises holds the engine's claim (one at a time).
class BackgroundWork : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWork(QObject *parent = nullptr);
    // Work still on the pool reports to nobody; a flow's work stops at its next page.
    ~BackgroundWork() override;

    // Null when the engine failed to start.
    void setEngine(std::shared_ptr<EngineHolder> engine) { engine_ = std::move(engine); }
    const std::shared_ptr<EngineHolder> &engine() const { return engine_; }
    // Nothing holds the engine: no recognition of the window (a timed-out one included), no
    // flow, no request of the service.
    bool engineIdle() const;
    // The engine's claim for a new recognition, or null when the engine is in use or absent.
    std::shared_ptr<EngineClaim> claimEngine();

    // work runs on the pool, holding claim (and with it the engine) until it is done; then
    // runs on the GUI thread, unless the owner has gone meanwhile.
    void run(std::function<void()> work, std::function<void()> then, std::shared_ptr<EngineClaim> claim = nullptr);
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
