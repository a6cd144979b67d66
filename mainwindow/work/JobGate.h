#pragma once
#include <QObject>
#include <QString>

#include <memory>

class BackgroundWork;
class EngineClaim;

// The window shows one job at a time: a background recognition, or a PDF or batch flow while
// its pages are counted and read. The gate is the one answer to "is the window busy": whoever
// starts a job starts it here, and a job that recognises holds the engine's claim here for as
// long as it runs. The view greys its buttons and says "识别中…" while a job runs.
class JobGate : public QObject {
    Q_OBJECT
public:
    explicit JobGate(BackgroundWork &work, QObject *parent = nullptr) : QObject(parent), work_(work) {}

    bool busy() const { return busy_; }

    // Starts a job that recognises: the engine's claim is taken and held until the job lets
    // go of the engine or ends. False, and nothing changes, while a job runs or the engine is
    // in use (a recognition that outlived its watchdog, a request of the service) or absent.
    bool beginWithEngine();
    // Starts a job that needs no engine (pages counted, the custom AI service without an
    // engine); the engine stays free for the service meanwhile. False while a job runs.
    bool begin();
    // The claim of the job under way, to hand to its work on the pool (which keeps the engine
    // claimed until it is done, even when the job ends before it); null when it holds none.
    std::shared_ptr<EngineClaim> claim() const { return claim_; }
    // The job goes on without the engine (a flow whose pages are read asks where to save).
    void releaseEngine() { claim_.reset(); }
    // The job is over: the engine let go (as far as the gate holds it) and the window free.
    void end();

    // What the user is told when a new job is refused for that.
    static QString stillRunningText() { return QStringLiteral("上一次识别尚未完成，请稍候..."); }

signals:
    // A new job means an old failure no longer stands.
    void busyChanged(bool busy);

private:
    void setBusy(bool on);

    BackgroundWork &work_;
    bool busy_ = false;
    std::shared_ptr<EngineClaim> claim_;
};
