#pragma once
#include <deque>
#include <functional>
#include <mutex>

class QObject;

// Hands calls from worker threads to the thread of one object, for as long as that object
// wants them: the owner closes the relay before it goes, and later calls are dropped. The
// workers share it, so it outlives the owner when they do.
//
// The calls wait in the relay's own queue, under its own lock, and the owner is only told by
// the name of a slot (carrying nothing) that one is waiting: the data a worker hands over
// then passes through a lock that ThreadSanitizer sees, not through Qt's event queue.
class GuiRelay {
public:
    // slot: the receiver's slot that calls runNext() once per call posted.
    GuiRelay(QObject *receiver, const char *slot) : receiver_(receiver), slot_(slot) {}
    // Queued to the receiver's thread; calls from one thread run in the order posted.
    void post(std::function<void()> call);
    // Runs the oldest call waiting, on the receiver's thread.
    void runNext();
    void close();

private:
    std::mutex mutex_;
    QObject *receiver_;
    const char *slot_;
    std::deque<std::function<void()>> calls_;
};
