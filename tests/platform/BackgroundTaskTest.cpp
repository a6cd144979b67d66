/*
 * These tests check how BackgroundTask handles work given to Qt's global thread pool. Work the
 * pool has not started is run on the owner's thread by finish() and is never run after drop().
 * Work already running is waited for by both calls. An exception from the work comes out of
 * finish() only. BusyPool creates the "not started" case: it caps the pool at one thread and
 * blocks that thread, so a task started meanwhile stays queued until release().
 */
#include "platform/BackgroundTask.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

// Keeps the pool's only thread busy until released, so that a task started meanwhile is not
// taken by the pool.
class BusyPool {
public:
    BusyPool()
    {
        // The cap comes before the post, so the blocking task is the only one the pool can run.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        std::promise<void> running;
        std::future<void> isRunning = running.get_future();
        // Capturing running by reference is sound only because the constructor stays at the wait
        // below until set_value has run.
        BackgroundTask::post([&running, release = release_.get_future().share()] {
            running.set_value();
            release.wait();
        });
        // Without this wait, a task started next could reach the pool thread before the blocker
        // does.
        isRunning.wait();
    }
    ~BusyPool()
    {
        // Releasing comes first, or waitForDone would block forever on the blocking task.
        release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
    }
    // The flag makes a second call do nothing, so an explicit release followed by the destructor's
    // release sets the promise only once.
    void release()
    {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

TEST(BackgroundTask, WorkNoPoolThreadTookIsTheOwners)
{
    struct Case {
        const char *name;
        bool finish;         // else drop
        int runs;            // once all is over
        bool onOwnerThread;  // where it ran, when it did
    };
    const Case cases[] = {
        {"finished", true, 1, true},
        {"dropped", false, 0, false},
    };
    for (const Case &c : cases) {
        std::atomic<int> runs{0};
        std::thread::id ranOn;
        {
            // BusyPool lives in an inner scope, so its destructor drains the pool before the run
            // count is read below.
            BusyPool busy;
            BackgroundTask task = BackgroundTask::start([&] {
                ranOn = std::this_thread::get_id();
                ++runs;
            });
            // The only pool thread is blocked, so the task cannot have been taken yet.
            EXPECT_TRUE(task.pending()) << c.name;
            if (c.finish)
                task.finish();
            else
                task.drop();
            EXPECT_FALSE(task.pending()) << c.name;
            busy.release();
        }
        // The pool has run everything queued: the task it was handed did nothing more.
        EXPECT_EQ(runs.load(), c.runs) << c.name;
        // ranOn is written only by a run, so it is compared only when a run happened.
        if (c.runs) {
            EXPECT_EQ(ranOn == std::this_thread::get_id(), c.onOwnerThread) << c.name;
        }
    }
}

TEST(BackgroundTask, WorkUnderWayIsWaitedFor)
{
    for (const bool finish : {true, false}) {
        std::promise<void> started, gate;
        std::shared_future<void> open = gate.get_future().share();
        std::atomic<bool> ended{false};
        BackgroundTask task = BackgroundTask::start([&started, open, &ended] {
            started.set_value();
            open.wait();
            ended = true;
        });
        // Waiting for started ensures finish() or drop() faces work that a pool thread is already
        // running.
        started.get_future().wait();
        // The gate opens from elsewhere once the owner is on its way to wait.
        std::thread opener([&gate] { gate.set_value(); });
        if (finish)
            task.finish();
        else
            task.drop();
        // ended is set only after the gate opens, so true here means the call returned only once
        // the work had ended.
        EXPECT_TRUE(ended.load()) << (finish ? "finished" : "dropped");
        opener.join();
    }
}

TEST(BackgroundTask, WhatTheWorkThrowsComesOutOfFinishOnly)
{
    const auto failing = [] { throw std::runtime_error("no picture"); };
    // takenByPool true lets the pool run the work, and the exception, before the task is ended.
    // False keeps the work queued behind BusyPool, so finish() runs it on this thread.
    for (const bool takenByPool : {false, true}) {
        for (const bool finish : {true, false}) {
            auto end = [&](BackgroundTask &task) {
                if (finish) {
                    EXPECT_THROW(task.finish(), std::runtime_error) << "taken by the pool: " << takenByPool;
                } else {
                    EXPECT_NO_THROW(task.drop()) << "taken by the pool: " << takenByPool;
                }
            };
            if (takenByPool) {
                BackgroundTask task = BackgroundTask::start(failing);
                QThreadPool::globalInstance()->waitForDone();
                end(task);
            } else {
                BusyPool busy;
                BackgroundTask task = BackgroundTask::start(failing);
                end(task);
            }
        }
    }
}

}  // namespace
