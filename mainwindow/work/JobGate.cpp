#include "mainwindow/work/JobGate.h"

#include "engine/EngineHolder.h"
#include "mainwindow/work/BackgroundWork.h"

bool JobGate::beginWithEngine()
{
    if (busy_)
        return false;
    std::shared_ptr<EngineClaim> claim = work_.claimEngine();
    if (!claim)
        return false;
    claim_ = std::move(claim);
    setBusy(true);
    return true;
}

bool JobGate::begin()
{
    if (busy_)
        return false;
    setBusy(true);
    return true;
}

void JobGate::end()
{
    claim_.reset();
    setBusy(false);
}

void JobGate::setBusy(bool on)
{
    busy_ = on;
    emit busyChanged(on);
}
