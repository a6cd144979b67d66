/*
 * Keeps a mutex-guarded count of running tasks that teardown can wait on; a TaskTicket raises it
 * when built and lowers it when destroyed.
 */
#include "mainwindow/TaskTracker.h"

#include "engine/EngineHolder.h"

#include <chrono>

void TaskTracker::begin()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
}

void TaskTracker::end()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    idle_.notify_all();
}

int TaskTracker::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

bool TaskTracker::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return running_ == 0; });
}

TaskTicket::TaskTicket(std::shared_ptr<EngineHolder> engine, std::shared_ptr<TaskTracker> tracker)
    : engine_(std::move(engine)), tracker_(std::move(tracker))
{
    tracker_->begin();
}

TaskTicket::~TaskTicket()
{
    // Let go of the engine first: when the tracker reports idle, this task no longer owns it.
    engine_.reset();
    tracker_->end();
}
