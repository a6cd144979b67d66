#pragma once
#include <QObject>
#include <QString>

#include <memory>

class BackgroundWork;
class EngineClaim;

// The window shows one job at a time: a background recognition, or a PDF or batch flow while
// its pages are read. Whoever starts one checks busy() first; the view greys its buttons and
// says "识别中…" while it is set.
class JobGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool busy() const { return busy_; }
    void setBusy(bool on);

    // The engine's claim for a new job: null while a job runs, or while the engine is in use
    // (a recognition that outlived its watchdog, a request of the service) or absent.
    std::shared_ptr<EngineClaim> claimEngine(BackgroundWork &work) const;
    // What the user is told when a new job is refused for that.
    static QString stillRunningText() { return QStringLiteral("上一次识别尚未完成，请稍候..."); }

signals:
    // A new job means an old failure no longer stands.
    void busyChanged(bool busy);

private:
    bool busy_ = false;
};
