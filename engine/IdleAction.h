#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs an action once things have stayed quiet for a while after they were last busy:
// every touch() starts the wait afresh, and when a wait ends without another touch the
// action runs, once, on a thread of the object's own (started by the first touch). The
// action must not throw.
class IdleAction {
public:
    IdleAction(std::chrono::milliseconds quiet, std::function<void()> action);
    // Stops the thread; an action not yet begun does not run, one under way is waited for.
    ~IdleAction();
    IdleAction(const IdleAction &) = delete;
    IdleAction &operator=(const IdleAction &) = delete;

    void touch();

private:
    void loop();

    const std::chrono::milliseconds quiet_;
    const std::function<void()> action_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point lastTouch_;
    std::thread thread_;
};
