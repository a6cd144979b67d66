#include "mainwindow/work/JobGate.h"

#include "engine/EngineHolder.h"
#include "mainwindow/work/BackgroundWork.h"

void JobGate::setBusy(bool on)
{
    busy_ = on;
    emit busyChanged(on);
}

std::shared_ptr<EngineClaim> JobGate::claimEngine(BackgroundWork &work) const
{
    return busy_ ? nullptr : work.claimEngine();
}
