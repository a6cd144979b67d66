#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>

// Counts background recognitions whose task body is still running on the pool. Unlike the
// window's busy flag it stays up after a watchdog gave the buttons back, so it tells whether
// the engine is really free, and teardown can wait on it.
class EngineHolder;

class TaskTracker {
public:
    void begin();
    void end();
    int running() const;
    // Waits until no task runs or the time is up; true when none runs.
    bool waitIdle(int timeoutMs);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

// What a background task holds while it exists: the engine it uses and its place in the
// tracker. It is released only when the task object itself is destroyed, after the result
// has been handed over, so "no task running" means the pool thread is done with everything.
class TaskTicket {
public:
    TaskTicket(std::shared_ptr<EngineHolder> engine, std::shared_ptr<TaskTracker> tracker);
    ~TaskTicket();
    TaskTicket(const TaskTicket &) = delete;
    TaskTicket &operator=(const TaskTicket &) = delete;

    const std::shared_ptr<EngineHolder> &engine() const { return engine_; }

private:
    std::shared_ptr<EngineHolder> engine_;
    std::shared_ptr<TaskTracker> tracker_;
};
