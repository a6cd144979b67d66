#include "capture/GrabWarmUp.h"

#include "platform/ScreenGrab.h"

#include <QGuiApplication>
#include <QScreen>

GrabWarmUp::GrabWarmUp(QObject *parent) : QObject(parent) {}

GrabWarmUp::~GrabWarmUp()
{
    // The reader it readies outlives the warm-up, but not the program: the readying is cut
    // short, not waited out.
    stop_->store(true);
    readying_.drop();
}

void GrabWarmUp::start()
{
    if (started_ || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    started_ = true;
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &GrabWarmUp::follow);
    follow(QGuiApplication::primaryScreen());
}

void GrabWarmUp::follow(QScreen *screen)
{
    if (followed_)
        disconnect(followed_, nullptr, this, nullptr);
    followed_ = screen;
    if (screen)
        connect(screen, &QScreen::geometryChanged, this, &GrabWarmUp::readyForScreen);
    readyForScreen();
}

void GrabWarmUp::readyForScreen()
{
    if (!ScreenGrab::planPrimaryScreen().error.isEmpty())
        return;
    readyGrab();
    emit screenReady();
}

void GrabWarmUp::readyGrab()
{
    if (readying_.pending()) {
        readyAgain_ = true;
        return;
    }
    // Planned now, for the screen as Qt knows it on this thread.
    const ScreenGrab::Plan plan = ScreenGrab::planPrimaryScreen();
    // It only spares a later capture some time, and must not take any from the program now.
    readying_ = BackgroundTask::start([this, plan, stop = stop_] {
        ScreenGrab::prepareGrab(plan, RootWindowReader::Pace::WhenIdle, stop.get());
        // Dropped with the warm-up, which waits for this task's end before it goes.
        QMetaObject::invokeMethod(this, [this] {
            readying_.finish();
            if (readyAgain_) {
                readyAgain_ = false;
                readyGrab();
            }
        });
    });
}
