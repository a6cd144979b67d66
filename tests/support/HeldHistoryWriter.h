#pragma once
// Holds a history writer's thread once its first write is done, so that what is queued
// meanwhile is known to wait unwritten, and lets it go on when the test says. The writer says
// it has written through a signal sent on its own thread; a direct connection runs the hold
// there.
#include "features/HistoryWriter.h"

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <vector>

class HeldHistoryWriter {
public:
    explicit HeldHistoryWriter(features::HistoryWriter &writer)
    {
        QObject::connect(
            &writer, &features::HistoryWriter::written, &context_,
            [this](int changes) {
                std::unique_lock<std::mutex> lock(mutex_);
                writes_.push_back(changes);
                if (writes_.size() > 1)
                    return;
                held_ = inside_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                inside_ = false;
                changed_.notify_all();
            },
            Qt::DirectConnection);
    }
    // Lets the writer go, and waits until its thread has left the hold. (A test waits for the
    // writes it expects before it lets go of the holder.)
    ~HeldHistoryWriter()
    {
        release();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !inside_; });
    }

    // Returns once the writer is held after its first write.
    void waitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The changes each write so far held, in order.
    std::vector<int> writes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> writes_;
    bool held_ = false;
    bool inside_ = false;
    bool released_ = false;
    // Last, so first to go: no write reaches the hold once the rest of it is gone.
    QObject context_;
};
