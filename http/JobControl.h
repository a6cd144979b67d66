#pragma once
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// Thrown out of a request's work when the service stops while the work runs. Deliberately
// not a std::exception: the per-file and per-page handlers that turn failures into error
// documents must let it pass.
struct WorkCancelled {};

// The link between one request's work, running on a worker thread, and the thread that
// serves the connections (the home thread, where the server lives): cancellation, and the
// steps that may only run at home (the PDF renderer is a process-wide, single-threaded
// resource shared with the main window).
class JobControl : public std::enable_shared_from_this<JobControl> {
public:
    // home: an object of the serving thread; the work's home steps are delivered to it.
    static std::shared_ptr<JobControl> create(QObject *home);

    // Called on the home thread only, so that a home step either ran to its end before the
    // cancellation or never runs at all.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    void throwIfCancelled() const;

    // Runs step on the home thread and returns when it has run; runs it at once when called
    // there. Throws WorkCancelled when the work is cancelled before the step could run.
    void runAtHome(const std::function<void()> &step);

    ~JobControl();

private:
    friend class JobControlHome;
    explicit JobControl(QObject *home);
    // On the home thread: runs the step a worker waits for, unless cancelled meanwhile.
    void runPendingStep();

    QPointer<QObject> home_;
    QObject *homeEnd_ = nullptr;  // lives on the home thread; runs the steps there
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: the step a worker waits for, and whether it has run.
    const std::function<void()> *pendingStep_ = nullptr;
    bool stepDone_ = false;
};
