#pragma once
#include <functional>
#include <memory>

// The program's one executor for work off the calling thread that needs no thread of its own:
// Qt's global thread pool, which also runs the window's recognitions. Work that must block for
// long, outlive its owner or run at another priority has a thread of its own instead
// (DEVELOPING.md names each).
//
// A task may be posted and forgotten, or kept: its owner then finishes it (runs it on the
// owner's thread when no pool thread has taken it yet, else waits for its end) or drops it
// (it never runs when no pool thread has taken it yet, else its end is waited for). So an owner
// never waits for work queued behind others, and the end of a kept task is its owner's to see.
class BackgroundTask {
public:
    // Runs work on the pool; nobody waits for it.
    static void post(std::function<void()> work);
    // Queues work on the pool and keeps it.
    static BackgroundTask start(std::function<void()> work);

    BackgroundTask() = default;
    BackgroundTask(BackgroundTask &&) = default;
    BackgroundTask &operator=(BackgroundTask &&other);
    // Drops the task.
    ~BackgroundTask();

    // Whether there is a task that is neither finished nor dropped.
    bool pending() const { return state_ != nullptr; }
    // Runs the task here, or waits for its end on the pool; an exception it threw comes out
    // here. Nothing when no task is pending.
    void finish();
    // A task no pool thread has taken never runs; one under way is waited for, and what it
    // threw is dropped.
    void drop();

private:
    struct State;
    explicit BackgroundTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};
