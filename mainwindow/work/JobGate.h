#pragma once
#include <QObject>
#include <QString>

// The window shows one job at a time: a background recognition, or a PDF or batch flow while
// its pages are counted and read. The gate is the one answer to "is the window busy": whoever
// starts a job starts it here. The engine is not the gate's: the job's recognitions take it in
// turns with the HTTP service's (EngineHolder's line), and a job whose recognition waits for
// its turn says so here. The view greys its buttons while a job runs and says "识别中…", or
// "等待识别引擎…" while it waits.
class JobGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool busy() const { return busy_; }
    // The job's recognition waits for the engine, in use elsewhere.
    bool waiting() const { return waiting_; }

    // Starts a job. False, and nothing changes, while a job runs.
    bool begin();
    // The job's recognition waits for its turn (true), or its turn has come (false).
    void setWaiting(bool waiting);
    // The job is over: the window is free.
    void end();

    // What the user is told when a new job is refused for that.
    static QString stillRunningText() { return QStringLiteral("上一次识别尚未完成，请稍候..."); }
    // What the window says while its recognition waits for the engine.
    static QString waitingText() { return QStringLiteral("等待识别引擎…"); }

signals:
    // A new job means an old failure no longer stands.
    void busyChanged(bool busy);
    void waitingChanged(bool waiting);

private:
    void setBusy(bool on);

    bool busy_ = false;
    bool waiting_ = false;
};
