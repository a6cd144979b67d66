#pragma once
#include <condition_variable>
#include <mutex>

// Counts background recognitions whose task body is still running on the pool. Unlike the
// window's busy flag it stays up after a watchdog gave the buttons back, so it tells whether
// the engine is really free, and teardown can wait on it.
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
