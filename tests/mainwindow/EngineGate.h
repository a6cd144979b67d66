#pragma once
// Holds a fake engine's recognitions where the test wants them: while held, a recognition
// that has started waits at the gate until release(). The test, not the machine's speed,
// decides whether a watchdog or a teardown bound runs out first, or what the window does
// while a page is being read.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class EngineGate {
public:
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void release()
    {
        // Notified under the lock: the woken task may end and destroy the engine (and with it
        // the gate) as soon as the lock is free.
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        open_.notify_all();
    }
    // A recognition is waiting at the gate.
    bool waiting() const { return waiting_.load(); }

    // Called by the recognition. A minute at most: a test that never releases then fails
    // instead of hanging, and the gate stays open (one minute lost, not one per page).
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = held_;
        if (!open_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_; }))
            held_ = false;
        waiting_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool held_ = false;
    std::atomic<bool> waiting_{false};
};
