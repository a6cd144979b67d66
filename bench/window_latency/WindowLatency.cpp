// How long the windowed program makes its user wait, seen from the X server as another client
// sees it: the program is started, driven through XTest and watched through the Damage
// extension, so any build of it (an old revision beside the work tree's) is measured alike.
//
//   overlay  the text hotkey (ctrl+alt+s) is pressed; the time until the capture overlay is
//            mapped and its whole area painted. Then a right click (cancel), and the next run.
//   history  the "历史" button is clicked; the time until the history dialog is mapped and its
//            whole area painted ("open"), and until it has painted nothing (but a blinking
//            text cursor) for a second ("settled": the thumbnails are in). Then it is closed,
//            and the next run.
//
// Meanwhile a 5 ms timer ticks on the program's GUI thread (StallLog.cpp, preloaded): the
// longest gap between two ticks from the key or click until the window is painted is the
// longest time that thread could not run its event loop (could not repaint or take input):
// "stall"; for the history also from then until settled.
//
// One line per run: mode, run number, the figures in milliseconds.
//
// Usage: window_latency overlay|history RUNS PELLMOR [ARGS...]
//   HOME, XDG_CONFIG_HOME and XDG_DATA_HOME are the caller's (window_latency.sh prepares them).
//   The program is ended with SIGTERM when the runs are done.
//
//        window_latency make-history FOLDER COUNT
//   writes COUNT entries, each with a picture, as FOLDER/history.json (run with
//   QT_QPA_PLATFORM=offscreen).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

// Xlib's macros (Bool, Status) after Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

[[noreturn]] void die(const char *why)
{
    std::fprintf(stderr, "window_latency: %s\n", why);
    std::exit(1);
}

// --- the history a "history" run opens ---------------------------------------------------------

// Screenshots of text as auto-save keeps them: a mix of a region, a half and a whole screen.
int makeHistory(int argc, char **argv)
{
    if (argc < 4)
        die("usage: window_latency make-history FOLDER COUNT");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    QDir().mkpath(folder + QStringLiteral("/pictures"));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QSize sizes[] = {QSize(640, 360), QSize(1280, 720), QSize(1920, 1080)};
    QJsonArray entries;
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        const QSize size = sizes[i % 3];
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        for (int y = 30, line = 0; y < size.height(); y += 28, ++line)
            painter.drawText(20, y,
                             QStringLiteral("Entry %1 line %2: Karvo keeps the history of results %3")
                                 .arg(i)
                                 .arg(line)
                                 .arg(i * 31 + line));
        painter.end();
        const QString path = folder + QStringLiteral("/pictures/shot_%1.png").arg(i, 4, 10, QLatin1Char('0'));
        if (!picture.save(path))
            die("cannot write a picture");
        const QString content = QStringLiteral("Entry %1: Karvo keeps the history of results").arg(i);
        QJsonObject entry;
        entry.insert(QStringLiteral("time"), start.addSecs(-i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        entry.insert(QStringLiteral("preview"), content.left(120));
        entry.insert(QStringLiteral("content"), content);
        entry.insert(QStringLiteral("image"), path);
        entry.insert(QStringLiteral("text"), QString());
        entry.insert(QStringLiteral("favorite"), false);
        entries.append(entry);
    }
    QFile file(folder + QStringLiteral("/history.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        die("cannot write history.json");
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Indented));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return 0;
}

// --- the X side ---------------------------------------------------------------------------------

struct X {
    Display *dpy = nullptr;
    Window root = 0;
    int damageEvent = 0, damageError = 0;
    Atom netWmName = 0, utf8 = 0, wmProtocols = 0, clientList = 0;
};
X x;

std::string windowName(Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string name;
    if (XGetWindowProperty(x.dpy, w, x.netWmName, 0, 1024, False, x.utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    return name;
}

// A top-level window being watched: from its creation (or from when it was found) until it is
// destroyed.
struct Watched {
    Damage damage = 0;
    bool mapped = false;
    Clock::time_point mappedAt;
    Region painted = nullptr;  // what it has painted since it was mapped
    int width = 0, height = 0;
    bool covered = false;  // all of it painted since it was mapped
    Clock::time_point coveredAt;
    Clock::time_point lastPaint;  // of a paint larger than a blinking text cursor
    std::string name;
};
std::map<Window, Watched> watched;

void watch(Window w)
{
    if (watched.count(w))
        return;
    Watched &entry = watched[w];
    XSelectInput(x.dpy, w, StructureNotifyMask);
    entry.damage = XDamageCreate(x.dpy, w, XDamageReportRawRectangles);
    entry.painted = XCreateRegion();
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x.dpy, w, &attributes)) {
        entry.width = attributes.width;
        entry.height = attributes.height;
        // Mapped before its creation reached us: its MapNotify went by unseen.
        if (attributes.map_state == IsViewable) {
            entry.mapped = true;
            entry.mappedAt = Clock::now();
            entry.name = windowName(w);
        }
    }
}

// The client window the manager shows with this name, or 0.
Window findClient(const std::string &name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(x.dpy, x.root, x.clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const Window *list = reinterpret_cast<Window *>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            if (windowName(list[i]) == name)
                found = list[i];
        XFree(data);
    }
    return found;
}

// The GUI thread's gaps as the preloaded stall log (StallLog.cpp) writes them: the longest that
// overlaps [from, to].
struct StallLog {
    std::string path;

    double worstBetween(Clock::time_point from, Clock::time_point to) const
    {
        const long long a = std::chrono::duration_cast<std::chrono::nanoseconds>(from.time_since_epoch()).count();
        const long long b = std::chrono::duration_cast<std::chrono::nanoseconds>(to.time_since_epoch()).count();
        double worst = 0;
        FILE *log = std::fopen(path.c_str(), "r");
        if (!log)
            return -1;
        long long start = 0, end = 0;
        while (std::fscanf(log, "%lld %lld", &start, &end) == 2)
            if (end > a && start < b)
                worst = std::max(worst, (end - start) / 1e6);
        std::fclose(log);
        return worst;
    }
};
StallLog stalls;

void handle(XEvent &event)
{
    if (event.type == CreateNotify && event.xcreatewindow.parent == x.root) {
        watch(event.xcreatewindow.window);
    } else if (event.type == MapNotify) {
        auto it = watched.find(event.xmap.window);
        if (it != watched.end() && event.xmap.event == event.xmap.window) {
            Watched &w = it->second;
            w.mapped = true;
            w.mappedAt = Clock::now();
            w.covered = false;
            XDestroyRegion(w.painted);
            w.painted = XCreateRegion();
            w.name = windowName(event.xmap.window);
        }
    } else if (event.type == UnmapNotify) {
        auto it = watched.find(event.xunmap.window);
        if (it != watched.end() && event.xunmap.event == event.xunmap.window)
            it->second.mapped = false;
    } else if (event.type == ConfigureNotify) {
        auto it = watched.find(event.xconfigure.window);
        if (it != watched.end() && event.xconfigure.event == event.xconfigure.window) {
            it->second.width = event.xconfigure.width;
            it->second.height = event.xconfigure.height;
        }
    } else if (event.type == DestroyNotify) {
        auto it = watched.find(event.xdestroywindow.window);
        if (it != watched.end() && event.xdestroywindow.event == event.xdestroywindow.window) {
            XDestroyRegion(it->second.painted);
            watched.erase(it);
        }
    } else if (event.type == x.damageEvent + XDamageNotify) {
        auto *notify = reinterpret_cast<XDamageNotifyEvent *>(&event);
        auto it = watched.find(notify->drawable);
        if (it == watched.end() || !it->second.mapped)
            return;
        Watched &w = it->second;
        XRectangle area = {notify->area.x, notify->area.y, notify->area.width, notify->area.height};
        XUnionRectWithRegion(&area, w.painted, w.painted);
        const Clock::time_point now = Clock::now();
        if (int(area.width) * int(area.height) >= 400)
            w.lastPaint = now;
        if (!w.covered && w.width > 0 &&
            XRectInRegion(w.painted, 0, 0, unsigned(w.width), unsigned(w.height)) == RectangleIn) {
            w.covered = true;
            w.coveredAt = now;
        }
    }
}

// Takes in events until done() holds or timeoutMs pass; false on the timeout.
bool pump(const std::function<bool()> &done, int timeoutMs)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(x.dpy)) {
            XEvent event;
            XNextEvent(x.dpy, &event);
            handle(event);
        }
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        pollfd fd = {ConnectionNumber(x.dpy), POLLIN, 0};
        poll(&fd, 1, 1);
    }
}

void pause(int ms)
{
    pump([] { return false; }, ms);
}

void key(const std::initializer_list<KeySym> &keys)
{
    for (KeySym sym : keys)
        XTestFakeKeyEvent(x.dpy, XKeysymToKeycode(x.dpy, sym), True, CurrentTime);
    XFlush(x.dpy);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        XTestFakeKeyEvent(x.dpy, XKeysymToKeycode(x.dpy, *it), False, CurrentTime);
    XFlush(x.dpy);
}

void pointAt(Window w, int localX, int localY)
{
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(x.dpy, w, x.root, localX, localY, &rx, &ry, &child);
    XTestFakeMotionEvent(x.dpy, -1, rx, ry, CurrentTime);
    XFlush(x.dpy);
}

// Button 1 clicks; button 3 cancels the overlay wherever the focus is.
void click(unsigned button = 1)
{
    XTestFakeButtonEvent(x.dpy, button, True, CurrentTime);
    XFlush(x.dpy);
    XTestFakeButtonEvent(x.dpy, button, False, CurrentTime);
    XFlush(x.dpy);
}

// A mapped window of this name, or 0.
Window shown(const std::string &name)
{
    for (auto &entry : watched)
        if (entry.second.mapped && entry.second.name == name)
            return entry.first;
    return 0;
}

// What the window manager sends when the user closes a window.
void closeWindow(Window w)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = x.wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x.dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.dpy, w, False, NoEventMask, &event);
    XFlush(x.dpy);
}

// Starts the program with the stall log preloaded (the library beside this program).
pid_t spawn(char **argv)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        die("cannot find this program's folder");
    std::string folder(self, size_t(n));
    folder.resize(folder.rfind('/'));
    char logTemplate[] = "/tmp/window_latency_stalls_XXXXXX";
    const int fd = mkstemp(logTemplate);
    if (fd < 0)
        die("cannot make the stall log");
    close(fd);
    stalls.path = logTemplate;
    setenv("LD_PRELOAD", (folder + "/libwindow_stall_log.so").c_str(), 1);
    setenv("KARVO_STALL_LOG", logTemplate, 1);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
    unsetenv("LD_PRELOAD");
    if (failed)
        die("cannot start the program");
    return pid;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && !std::strcmp(argv[1], "make-history"))
        return makeHistory(argc, argv);
    if (argc < 4 || (std::strcmp(argv[1], "overlay") && std::strcmp(argv[1], "history")))
        die("usage: window_latency overlay|history RUNS PELLMOR [ARGS...]");
    const bool overlay = !std::strcmp(argv[1], "overlay");
    const int runs = std::max(1, std::atoi(argv[2]));

    x.dpy = XOpenDisplay(nullptr);
    if (!x.dpy)
        die("no X display");
    x.root = DefaultRootWindow(x.dpy);
    int major = 0, minor = 0, event = 0, error = 0;
    if (!XDamageQueryExtension(x.dpy, &x.damageEvent, &x.damageError))
        die("the X server has no DAMAGE extension");
    if (!XTestQueryExtension(x.dpy, &event, &error, &major, &minor))
        die("the X server has no XTEST extension");
    x.netWmName = XInternAtom(x.dpy, "_NET_WM_NAME", False);
    x.utf8 = XInternAtom(x.dpy, "UTF8_STRING", False);
    x.wmProtocols = XInternAtom(x.dpy, "WM_PROTOCOLS", False);
    x.clientList = XInternAtom(x.dpy, "_NET_CLIENT_LIST", False);
    XSelectInput(x.dpy, x.root, SubstructureNotifyMask);
    XSync(x.dpy, False);

    const pid_t app = spawn(argv + 3);
    Window main = 0;
    if (!pump([&] { return (main = findClient("Karvo")) != 0; }, 120000))
        die("the window \"Karvo\" did not appear");
    watch(main);
    watched[main].mapped = true;
    // The engine is up and the hotkeys are in place before the window is shown; give the
    // program a moment to settle after its first paint.
    pause(1500);

    const std::string target = overlay ? "截图识别 - 拖拽选择区域" : "识别历史";
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        if (!overlay) {
            // "历史", the fifth of the six equal toolbar buttons of the 740 px wide window; the
            // pointer rests on it before the time starts.
            const int buttonWidth = (740 - 28 - 12 - 25) / 6;
            pointAt(main, 14 + 6 + 4 * (buttonWidth + 5) + buttonWidth / 2, 12 + 5 + 12);
            pause(300);
        }
        const Clock::time_point t0 = Clock::now();
        if (overlay)
            key({XK_Control_L, XK_Alt_L, XK_s});
        else
            click();
        Window shownWindow = 0;
        const bool painted =
            pump([&] { return (shownWindow = shown(target)) && watched[shownWindow].covered; }, 120000);
        if (!painted) {
            std::printf("%s run %d: the window did not show within 120 s\n", argv[1], run);
            std::fflush(stdout);
            ++failures;
            break;
        }
        Watched *w = &watched[shownWindow];
        const double open = msSince(t0, w->coveredAt);
        // The log is written on the GUI thread: a gap shows once it has ended.
        pause(overlay ? 200 : 100);
        const double stall = stalls.worstBetween(t0, w->coveredAt + std::chrono::milliseconds(100));
        if (overlay) {
            std::printf("overlay run %d: shown %.0f ms, stall %.0f ms\n", run, open, stall);
        } else {
            // Settled once nothing larger than a blinking text cursor has been painted for a
            // second: the thumbnails are in.
            pump([&] { return msSince(w->lastPaint, Clock::now()) > 1000; }, 300000);
            const double settled = std::max(open, msSince(t0, w->lastPaint));
            const double stallSettling = stalls.worstBetween(w->coveredAt, Clock::now());
            std::printf("history run %d: open %.0f ms, settled %.0f ms, stall %.0f ms, stall while settling %.0f ms\n",
                        run, open, settled, stall, stallSettling);
        }
        std::fflush(stdout);
        if (overlay)
            click(3);
        else
            closeWindow(shownWindow);
        // The main window comes back after the overlay; the dialog goes.
        if (!pump([&] { return !shown(target) && watched[main].mapped; }, 30000)) {
            std::printf("%s run %d: did not close\n", argv[1], run);
            ++failures;
            break;
        }
        pause(700);
    }
    kill(app, SIGTERM);
    int status = 0;
    waitpid(app, &status, 0);
    XCloseDisplay(x.dpy);
    unlink(stalls.path.c_str());
    return failures ? 1 : 0;
}
