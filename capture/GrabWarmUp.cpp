#include "capture/GrabWarmUp.h"

#include "platform/ScreenGrab.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

GrabWarmUp::GrabWarmUp(QObject *parent) : QObject(parent) {}

GrabWarmUp::~GrabWarmUp()
{
    // The reader it readies outlives the warm-up, but not the program: the readying is cut
    // short, not waited out.
    if (readying_) {
        stop_->store(true);
        readying_->wait();
        delete readying_;
    }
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
    if (readying_) {
        readyAgain_ = true;
        return;
    }
    // Planned now, for the screen as Qt knows it on this thread.
    const ScreenGrab::Plan plan = ScreenGrab::planPrimaryScreen();
    // It only spares a later capture some time, and must not take any from the program now.
    readying_ = QThread::create([plan, stop = stop_] {
        ScreenGrab::prepareGrab(plan, RootWindowReader::Pace::WhenIdle, stop.get());
    });
    connect(readying_, &QThread::finished, this, [this] {
        readying_->deleteLater();
        readying_ = nullptr;
        if (readyAgain_) {
            readyAgain_ = false;
            readyGrab();
        }
    });
    readying_->start();
}
