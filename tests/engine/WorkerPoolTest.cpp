#include "engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets `parties` threads through only once all of them have arrived. A generous guard turns a
// pool that never reaches that many tasks at once into a failure instead of a hang.
class Rendezvous {
public:
    explicit Rendezvous(int parties) : parties_(parties) {}
    bool arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++arrived_ >= parties_)
            all_.notify_all();
        return all_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_ >= parties_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int parties_;
    int arrived_ = 0;
};

TEST(WorkerPool, RunsEveryIndexOnceAcrossManyJobs)
{
    WorkerPool pool(4);
    EXPECT_EQ(pool.width(), 4);
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 97u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> calls(count);
        pool.run(count, [&](size_t i) { ++calls[i]; });
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(calls[i].load(), 1) << i;
    }
}

TEST(WorkerPool, KeepsWidthTasksInFlightOnItsOwnThreadsAndTheCaller)
{
    WorkerPool pool(3);
    Rendezvous meet(3);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> met{0};
    pool.run(3, [&](size_t) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        if (meet.arriveAndWait())
            ++met;
    });
    EXPECT_EQ(met.load(), 3) << "three tasks were never in flight at once";
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
}

TEST(WorkerPool, WidthOneRunsOnTheCallerInOrder)
{
    for (int width : {1, 0, -2}) {
        WorkerPool pool(width);
        EXPECT_EQ(pool.width(), 1);
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<size_t> order;
        pool.run(5, [&](size_t i) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
        });
        EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
    }
}

TEST(WorkerPool, AFailingTaskStopsTheJobAndReachesTheCaller)
{
    for (int width : {1, 4}) {
        SCOPED_TRACE(width);
        WorkerPool pool(width);
        std::atomic<int> started{0};
        try {
            pool.run(1000, [&](size_t i) {
                ++started;
                if (i == 2)
                    throw std::runtime_error("line 2 failed");
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "line 2 failed");
        }
        // On the caller alone no task after the failing one is run. (With threads, how many
        // of the next tasks they take before the failure is known is up to their pace.)
        if (width == 1) {
            EXPECT_EQ(started.load(), 3);
        }
        // The pool is whole afterwards.
        std::atomic<int> calls{0};
        pool.run(10, [&](size_t) { ++calls; });
        EXPECT_EQ(calls.load(), 10);
    }
}

TEST(WorkerPool, JobsFromTwoThreadsRunOneAfterTheOther)
{
    WorkerPool pool(3);
    // Each job checks that its own tasks, and only they, ran once each before run() returned.
    auto jobs = [&] {
        int complete = 0;
        for (int r = 0; r < 50; ++r) {
            std::vector<std::atomic<int>> calls(7);
            pool.run(calls.size(), [&](size_t i) { ++calls[i]; });
            bool once = true;
            for (const std::atomic<int> &c : calls)
                once = once && c.load() == 1;
            complete += once ? 1 : 0;
        }
        return complete;
    };
    auto a = std::async(std::launch::async, jobs);
    auto b = std::async(std::launch::async, jobs);
    EXPECT_EQ(a.get(), 50);
    EXPECT_EQ(b.get(), 50);
}

// Threads of this process that carry the name.
int threadsNamed(const std::string &name)
{
    int count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        count += std::getline(comm, line) && line == name ? 1 : 0;
    }
    return count;
}

bool waitUntil(const std::function<bool()> &condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(WorkerPool, EndsItsThreadsWhetherIdleOrAfterAJob)
{
    // Destroyed at once (the threads may not have reached their wait yet) or once all of them
    // run, idle or after a job.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        {
            WorkerPool pool(4, "idle-pool");
            if (i % 2)
                pool.run(3, [](size_t) {});
            if (i % 4 >= 2) {
                EXPECT_TRUE(waitUntil([] { return threadsNamed("idle-pool") == 3; }));
            }
        }
        // A joined thread may linger in the task list for a moment while the kernel reaps it.
        EXPECT_TRUE(waitUntil([] { return threadsNamed("idle-pool") == 0; }));
    }
}

}  // namespace
