#include "IdleAction.h"

#include <system_error>

IdleAction::IdleAction(std::chrono::milliseconds quiet, std::function<void()> action)
    : quiet_(quiet), action_(std::move(action))
{}

IdleAction::~IdleAction()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void IdleAction::touch()
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    lastTouch_ = std::chrono::steady_clock::now();
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error &) {
            // Without a thread the action never runs; what touched us is not to fail for it.
            armed_ = false;
            return;
        }
    }
    wake_.notify_all();
}

void IdleAction::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || armed_; });
        if (stopping_)
            return;
        // A touch during the wait moves its end; the wait is over when it ends unmoved.
        const auto due = lastTouch_ + quiet_;
        if (wake_.wait_until(lock, due, [this] { return stopping_; }))
            return;
        if (lastTouch_ + quiet_ > std::chrono::steady_clock::now())
            continue;
        armed_ = false;
        lock.unlock();
        action_();
        lock.lock();
    }
}
