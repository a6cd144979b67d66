#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that runs the tasks of one job side by side. The thread that starts
// a job works on it too, so a pool of width n keeps n tasks in flight with n - 1 threads of
// its own, and a pool of width 1 has none and runs everything on the caller.
//
// The threads are started once and live as long as the pool: a job costs a wake-up, not a
// thread start.
class WorkerPool {
public:
    // The threads carry the name, when given (at most 15 characters), for tools that list
    // a process's threads.
    explicit WorkerPool(int width = 1, const char *name = nullptr);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int width() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls task(i) once for every i below count, handing the indexes out in ascending order,
    // and returns when every call has returned. When a task throws, no further index is
    // handed out, the calls already running finish, and the first exception is rethrown
    // here. Jobs started from several threads run one after the other.
    void run(size_t count, const std::function<void(size_t)> &task);

private:
    void workerLoop(const char *name);
    // Takes and runs tasks of the current job until none is left; called with the lock held.
    void drain(std::unique_lock<std::mutex> &lock);

    std::mutex jobMutex_;  // one job at a time
    std::mutex mutex_;     // guards everything below
    std::condition_variable wake_;
    std::condition_variable idle_;
    const std::function<void(size_t)> *task_ = nullptr;
    size_t count_ = 0;
    size_t next_ = 0;
    int busy_ = 0;  // threads of the pool inside the current job
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};
