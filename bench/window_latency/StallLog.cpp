// Preloaded into the program (LD_PRELOAD) by window_latency: a 5 ms timer on the GUI thread,
// started when the application object is, and every gap of more than 15 ms between two of its
// ticks written to the file named by KARVO_STALL_LOG as "START END" (CLOCK_MONOTONIC, in
// nanoseconds). A gap is a time the GUI thread did not run its event loop: could not repaint
// or take input. The same library works with any build of the program.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void startStallLog()
{
    const char *path = std::getenv("KARVO_STALL_LOG");
    if (!path || !*path)
        return;
    FILE *log = std::fopen(path, "w");
    if (!log)
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(5);
    auto *last = new long long(monotonicNs());
    QObject::connect(timer, &QTimer::timeout, [log, last] {
        const long long now = monotonicNs();
        if (now - *last > 15000000LL) {
            std::fprintf(log, "%lld %lld\n", *last, now);
            std::fflush(log);
        }
        *last = now;
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startStallLog)
