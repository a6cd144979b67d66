/*
 * Splits each job's indexes between the calling thread and the pool's threads. run publishes the
 * job under mutex_ and bumps generation_ to wake workerLoop; the woken threads join the caller in
 * drain, which hands out next_ one index at a time and releases the lock around each task; run
 * then waits on idle_ until busy_ is zero.
 */
#include "WorkerPool.h"

#include <pthread.h>

#include <string>

WorkerPool::WorkerPool(int width, const char *name)
{
    const int threads = width > 1 ? width - 1 : 0;
    threads_.reserve(static_cast<size_t>(threads));
    // A joinable std::thread destroyed during unwinding calls std::terminate, so the threads
    // already started are stopped and joined before the exception goes on.
    try {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, name] { workerLoop(name); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void WorkerPool::run(size_t count, const std::function<void(size_t)> &task)
{
    if (count == 0)
        return;
    std::lock_guard<std::mutex> job(jobMutex_);
    if (threads_.empty()) {
        for (size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    error_ = nullptr;
    ++generation_;
    wake_.notify_all();
    drain(lock);
    idle_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
    std::exception_ptr error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

void WorkerPool::drain(std::unique_lock<std::mutex> &lock)
{
    // next_ is compared with count_ before task_ is read, so a worker that wakes after run has
    // cleared task_ finds nothing left and leaves at once.
    while (next_ < count_) {
        const size_t index = next_++;
        const std::function<void(size_t)> &task = *task_;
        lock.unlock();
        std::exception_ptr error;
        try {
            task(index);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        // Only the first exception is kept; setting next_ to count_ stops handing out indexes, and
        // errors from calls already running are dropped.
        if (error && !error_) {
            error_ = error;
            next_ = count_;
        }
    }
}

void WorkerPool::workerLoop(const char *name)
{
    // Linux's pthread_setname_np refuses names longer than 15 bytes, hence the cut.
    if (name)
        pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_)
            return;
        seen = generation_;
        ++busy_;
        drain(lock);
        if (--busy_ == 0)
            idle_.notify_all();
    }
}
