#include "mainwindow/GuiRelay.h"

#include <QMetaObject>
#include <QObject>

void GuiRelay::post(std::function<void()> call)
{
    // Under the lock: the owner cannot go between the check and the posting.
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiver_)
        QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void GuiRelay::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
}
