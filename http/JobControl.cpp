#include "http/JobControl.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

// The home end of a JobControl: a slot that the worker calls by its name. The call event is
// then made inside Qt, so the home thread reads nothing that the worker built; the step
// itself is handed over under JobControl's mutex, a hand-over that ThreadSanitizer can follow
// (Qt's own queue it cannot).
class JobControlHome : public QObject {
    Q_OBJECT
public:
    explicit JobControlHome(std::weak_ptr<JobControl> control) : control_(std::move(control)) {}

public slots:
    void runPending()
    {
        if (std::shared_ptr<JobControl> control = control_.lock())
            control->runPendingStep();
    }

private:
    std::weak_ptr<JobControl> control_;
};

std::shared_ptr<JobControl> JobControl::create(QObject *home)
{
    std::shared_ptr<JobControl> control(new JobControl(home));
    control->homeEnd_ = new JobControlHome(control);
    if (home && home->thread() != control->homeEnd_->thread())
        control->homeEnd_->moveToThread(home->thread());
    return control;
}

JobControl::JobControl(QObject *home) : home_(home) {}

JobControl::~JobControl()
{
    // This may be the worker's thread: the home end goes on its own.
    if (homeEnd_)
        homeEnd_->deleteLater();
}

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
    std::unique_lock<std::mutex> lock(mutex_);
    pendingStep_ = &step;
    stepDone_ = false;
    QMetaObject::invokeMethod(homeEnd_, "runPending", Qt::QueuedConnection);
    changed_.wait(lock, [&] { return stepDone_ || cancelled_.load(); });
    pendingStep_ = nullptr;
    if (!stepDone_)
        throw WorkCancelled();
}

void JobControl::runPendingStep()
{
    const std::function<void()> *step = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_)
            return;
        step = pendingStep_;
    }
    if (!step)
        return;
    (*step)();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stepDone_ = true;
    }
    changed_.notify_all();
}

#include "JobControl.moc"
