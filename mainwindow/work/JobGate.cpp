#include "mainwindow/work/JobGate.h"

void JobGate::setBusy(bool on)
{
    busy_ = on;
    emit busyChanged(on);
}
