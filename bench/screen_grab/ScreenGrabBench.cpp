// How long one grab of the whole primary screen takes, by each way there is to read it, and
// what it costs the thread that waits for it. Run under an X server of the size to measure
// (tests/support/xsession.sh with XSESSION_SCREEN=3840x2160x24, for one).
//
//   qt              QScreen::grabWindow(0), what the program grabbed with before
//   shared memory   RootWindowReader through MIT-SHM, then QPixmap::fromImage
//   plain           RootWindowReader through the connection (no shared memory)
//
// Usage: screen_grab_bench [RUNS]   (default 15); prints the median and the worst of each.
#include "platform/RootWindowReader.h"
#include "platform/ScreenGrab.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

void measure(const char *name, int runs, const std::function<QPixmap()> &grab)
{
    std::vector<double> ms;
    QSize size;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QPixmap picture = grab();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (picture.isNull()) {
            std::printf("%-14s no picture\n", name);
            return;
        }
        size = picture.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-14s %dx%d  median %6.1f ms  worst %6.1f ms\n", name, size.width(), size.height(), ms[ms.size() / 2],
                ms.back());
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    measure("qt", runs, [] { return QGuiApplication::primaryScreen()->grabWindow(0); });
    const ScreenGrab::Plan plan = ScreenGrab::planPrimaryScreen();
    // A reader kept, as the program keeps its own.
    RootWindowReader shared(RootWindowReader::Route::SharedMemory);
    measure("shared memory", runs, [&] {
        RootWindowReader::Route route = RootWindowReader::Route::Plain;
        QImage image = shared.read(plan.device, nullptr, &route);
        if (route != RootWindowReader::Route::SharedMemory)
            return QPixmap();
        return QPixmap::fromImage(std::move(image));
    });
    RootWindowReader plain(RootWindowReader::Route::Plain);
    measure("plain", runs, [&] { return QPixmap::fromImage(plain.read(plan.device)); });
    return 0;
}
