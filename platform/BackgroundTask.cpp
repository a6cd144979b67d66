#include "platform/BackgroundTask.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

struct BackgroundTask::State {
    std::function<void()> work;
    // Set by whoever takes the work first: a pool thread, or the owner running or dropping it.
    std::atomic<bool> taken{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;

    // Runs the work, once taken.
    void run()
    {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // What the work holds goes with it, before its end is announced.
        work = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_all();
    }

    void waitForEnd()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this] { return done; });
    }
};

void BackgroundTask::post(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

BackgroundTask BackgroundTask::start(std::function<void()> work)
{
    auto state = std::make_shared<State>();
    state->work = std::move(work);
    // A task its owner took meanwhile leaves the pool thread nothing to do.
    QThreadPool::globalInstance()->start([state] {
        if (!state->taken.exchange(true))
            state->run();
    });
    return BackgroundTask(std::move(state));
}

BackgroundTask &BackgroundTask::operator=(BackgroundTask &&other)
{
    if (this != &other) {
        drop();
        state_ = std::move(other.state_);
    }
    return *this;
}

BackgroundTask::~BackgroundTask()
{
    drop();
}

void BackgroundTask::finish()
{
    const std::shared_ptr<State> state = std::move(state_);
    if (!state)
        return;
    if (!state->taken.exchange(true))
        state->run();
    else
        state->waitForEnd();
    if (state->failure)
        std::rethrow_exception(state->failure);
}

void BackgroundTask::drop()
{
    const std::shared_ptr<State> state = std::move(state_);
    if (!state)
        return;
    if (!state->taken.exchange(true)) {
        state->work = nullptr;
        return;
    }
    state->waitForEnd();
}
