#include "platform/QuitSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> firstSignal{0};
// Written by the handler, read by the notifiers; never closed, as a handler may run at any
// moment up to the process's end.
int wakeRead = -1;
int wakeWrite = -1;
bool installed = false;
// Seconds an event loop has to take up a stop before the signal's default action ends the
// process (0: no limit); see answerWithin().
std::atomic<unsigned> answerSeconds{0};
// How a process that did not take up a stop in time ends: by the signal's default action, or
// (a process whose callers read its exit code) with the code 128 + the signal.
std::atomic<bool> exitWithCode{false};

void onUnanswered(int)
{
    const int signal = firstSignal.load();
    if (exitWithCode.load()) {
        static const char said[] = "[exit] the stop was not taken up in time, ending\n";
        (void)!::write(STDERR_FILENO, said, sizeof said - 1);
        ::_exit(128 + signal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void armAlarm(unsigned seconds, bool withCode)
{
    struct sigaction action {};
    action.sa_handler = onUnanswered;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    exitWithCode = withCode;
    answerSeconds = seconds;
}

void onSignal(int signal)
{
    int expected = 0;
    if (!firstSignal.compare_exchange_strong(expected, signal)) {
        // Asked again while stopping: whoever sends it wants the process gone now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakeWrite, &byte, 1);
    if (const unsigned seconds = answerSeconds.load())
        ::alarm(seconds);
    errno = saved;
}

}  // namespace

namespace QuitSignals {

void install()
{
    if (installed)
        return;
    installed = true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction previous {};
        if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &action, nullptr);
    }
}

int requested()
{
    return firstSignal.load();
}

void watch(QObject *context, std::function<void(int)> onQuit)
{
    auto fired = std::make_shared<bool>(false);
    auto deliver = [fired, onQuit = std::move(onQuit)] {
        const int signal = firstSignal.load();
        if (signal == 0 || *fired)
            return;
        *fired = true;
        // The loop answered: the stop goes its orderly way.
        if (answerSeconds.load())
            ::alarm(0);
        onQuit(signal);
    };
    if (wakeRead >= 0) {
        // The byte stays in the pipe: every watcher sees it, and a level-triggered notifier
        // would fire for ever, so each one switches itself off after the first time.
        auto *notifier = new QSocketNotifier(wakeRead, QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, deliver] {
            notifier->setEnabled(false);
            deliver();
        });
    }
    if (firstSignal.load() != 0)
        QMetaObject::invokeMethod(context, deliver, Qt::QueuedConnection);
}

void answerWithin(unsigned seconds)
{
    armAlarm(seconds, false);
}

void endWithin(unsigned seconds)
{
    armAlarm(seconds, true);
}

const char *name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

void restoreDefaults()
{
    if (!installed)
        return;
    for (int s : kSignals) {
        struct sigaction previous {};
        if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == onSignal)
            std::signal(s, SIG_DFL);
    }
}

}  // namespace QuitSignals
