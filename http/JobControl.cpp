#include "http/JobControl.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

std::shared_ptr<JobControl> JobControl::create(QObject *home)
{
    return std::shared_ptr<JobControl>(new JobControl(home));
}

JobControl::JobControl(QObject *home) : home_(home) {}

void JobControl::cancel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

void JobControl::throwIfCancelled() const
{
    if (cancelled_)
        throw WorkCancelled();
}

void JobControl::runAtHome(const std::function<void()> &step)
{
    throwIfCancelled();
    QObject *home = home_.data();
    if (!home)
        throw WorkCancelled();
    if (QThread::currentThread() == home->thread()) {
        step();
        return;
    }
    // The step may write to the caller's locals: it runs only while the caller still waits,
    // which holds because cancel() happens on the home thread, never during a step.
    auto done = std::make_shared<bool>(false);
    std::shared_ptr<JobControl> self = shared_from_this();
    QMetaObject::invokeMethod(
        home,
        [self, done, step] {
            if (self->cancelled())
                return;
            step();
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                *done = true;
            }
            self->changed_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return *done || cancelled_.load(); });
    if (!*done)
        throw WorkCancelled();
}
