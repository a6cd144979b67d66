#pragma once
#include <QObject>

// The window shows one job at a time: a background recognition, or a PDF or batch flow while
// its pages are read. Whoever starts one checks busy() first; the view greys its buttons and
// says "识别中…" while it is set.
class JobGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool busy() const { return busy_; }
    void setBusy(bool on);

signals:
    // A new job means an old failure no longer stands.
    void busyChanged(bool busy);

private:
    bool busy_ = false;
};
