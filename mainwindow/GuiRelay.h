#pragma once
#include <functional>
#include <mutex>

class QObject;

// Hands calls from worker threads to the thread of one object, for as long as that object
// wants them: the owner closes the relay before it goes, and later calls are dropped. The
// workers share it, so it outlives the owner when they do.
class GuiRelay {
public:
    explicit GuiRelay(QObject *receiver) : receiver_(receiver) {}
    // Queued to the receiver's thread; calls from one thread run in the order posted.
    void post(std::function<void()> call);
    void close();

private:
    std::mutex mutex_;
    QObject *receiver_;
};
