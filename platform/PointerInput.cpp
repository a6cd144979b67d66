#include "platform/PointerInput.h"

#include "platform/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <mutex>

namespace {

// One connection of our own for the whole process: the X server is asked about XTest once, and
// the toolkit's connection is never touched.
std::mutex g_mutex;
Display *g_display = nullptr;
bool g_checked = false;
QString g_unavailable;
bool g_connectionLost = false;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Called with g_mutex held.
bool ensureConnection(QString *error)
{
    if (!g_checked) {
        g_checked = true;
        const char *name = std::getenv("DISPLAY");
        if (!name || !*name) {
            g_unavailable = QStringLiteral("no X11 display (DISPLAY is not set)");
        } else {
            XErrorTrap trap;
            g_display = XOpenDisplay(nullptr);
            if (!g_display) {
                g_unavailable = QStringLiteral("cannot open X11 display %1").arg(QString::fromLocal8Bit(name));
            } else {
                keepRunningWhenLost(g_display, &g_connectionLost);
                int eventBase = 0, errorBase = 0, major = 0, minor = 0;
                if (!XTestQueryExtension(g_display, &eventBase, &errorBase, &major, &minor)) {
                    g_unavailable = QStringLiteral("the X server has no XTest extension");
                    XCloseDisplay(g_display);
                    g_display = nullptr;
                }
            }
        }
    }
    if (g_display && g_connectionLost) {
        // A broken connection cannot be closed cleanly; it is dropped, not reused.
        g_display = nullptr;
        g_unavailable = QStringLiteral("the connection to the X server was lost");
    }
    if (!g_display)
        return fail(error, g_unavailable);
    return true;
}

bool queryPointer(int &x, int &y)
{
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(g_display, DefaultRootWindow(g_display), &root, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return false;
    x = rootX;
    y = rootY;
    return true;
}

} // namespace

bool PointerInput::isAvailable(QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return ensureConnection(error);
}

bool PointerInput::moveAndClick(int x, int y, Button button, int clicks, QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ensureConnection(error))
        return false;

    XErrorTrap trap;
    const int screen = DefaultScreen(g_display);
    if (!XTestFakeMotionEvent(g_display, screen, x, y, CurrentTime))
        return fail(error, QStringLiteral("the X server refused the pointer motion"));
    XSync(g_display, False);
    if (g_connectionLost)
        return fail(error, QStringLiteral("the connection to the X server was lost"));
    if (trap.errorSeen())
        return fail(error, QStringLiteral("the X server reported an error for the pointer motion"));

    // The server clamps motion to the screen; a click must not land anywhere but the point asked for.
    int atX = 0, atY = 0;
    if (!queryPointer(atX, atY))
        return fail(error, QStringLiteral("the pointer position cannot be read back"));
    if (atX != x || atY != y)
        return fail(error, QStringLiteral("the pointer cannot be placed at %1,%2 (it stands at %3,%4)")
                               .arg(x).arg(y).arg(atX).arg(atY));

    const unsigned int number = button == Button::Right ? 3 : 1;
    for (int i = 0; i < clicks; ++i) {
        if (!XTestFakeButtonEvent(g_display, number, True, CurrentTime)
            || !XTestFakeButtonEvent(g_display, number, False, CurrentTime))
            return fail(error, QStringLiteral("the X server refused the button events"));
    }
    XSync(g_display, False);
    if (g_connectionLost)
        return fail(error, QStringLiteral("the connection to the X server was lost"));
    if (trap.errorSeen())
        return fail(error, QStringLiteral("the X server reported an error for the button events"));
    return true;
}

bool PointerInput::position(int &x, int &y, QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ensureConnection(error))
        return false;
    XErrorTrap trap;
    if (!queryPointer(x, y) || g_connectionLost)
        return fail(error, QStringLiteral("the pointer position cannot be read"));
    return true;
}
