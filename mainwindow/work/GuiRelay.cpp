#include "mainwindow/work/GuiRelay.h"

#include <QMetaObject>
#include <QObject>

void GuiRelay::post(std::function<void()> call)
{
    // Under the lock: the owner cannot go between the check and the posting.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_)
        return;
    calls_.push_back(std::move(call));
    QMetaObject::invokeMethod(receiver_, slot_, Qt::QueuedConnection);
}

void GuiRelay::runNext()
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!receiver_ || calls_.empty())
            return;
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    // Outside the lock: the call may post again, or open a dialog whose event loop runs the
    // next one.
    call();
}

void GuiRelay::close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receiver_ = nullptr;
        dropped.swap(calls_);
    }
}
