#include "mainwindow/work/JobGate.h"

bool JobGate::begin()
{
    if (busy_)
        return false;
    setBusy(true);
    return true;
}

void JobGate::setWaiting(bool waiting)
{
    // Only a job under way waits: late news of a job that has ended changes nothing.
    waiting = waiting && busy_;
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    emit waitingChanged(waiting);
}

void JobGate::end()
{
    setWaiting(false);
    setBusy(false);
}

void JobGate::setBusy(bool on)
{
    busy_ = on;
    emit busyChanged(on);
}
