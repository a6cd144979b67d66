#include "platform/PointerInput.h"

#include "platform/XConnection.h"
#include "platform/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>

namespace {

// One connection of our own for the whole process: the X server is asked about XTest once.
std::mutex g_mutex;
XConnection g_connection;
Display *g_display = nullptr;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Called with g_mutex held.
bool ensureConnection(QString *error)
{
    g_display = nullptr;
    if (!g_connection.ensure(error, [](Display *display) {
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;
            if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
                return QStringLiteral("the X server has no XTest extension");
            return QString();
        }))
        return false;
    g_display = g_connection.display();
    return true;
}

bool queryPointer(int &x, int &y)
{
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(g_display, DefaultRootWindow(g_display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return false;
    x = rootX;
    y = rootY;
    return true;
}

}  // namespace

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
    if (!g_connection.usable())
        return fail(error, XConnection::lostText());
    if (trap.errorSeen())
        return fail(error, QStringLiteral("the X server reported an error for the pointer motion"));

    // The server clamps motion to the screen; a click must not land anywhere but the point asked for.
    int atX = 0, atY = 0;
    if (!queryPointer(atX, atY))
        return fail(error, QStringLiteral("the pointer position cannot be read back"));
    if (atX != x || atY != y)
        return fail(error, QStringLiteral("the pointer cannot be placed at %1,%2 (it stands at %3,%4)")
                               .arg(x)
                               .arg(y)
                               .arg(atX)
                               .arg(atY));

    const unsigned int number = button == Button::Right ? 3 : 1;
    for (int i = 0; i < clicks; ++i) {
        if (!XTestFakeButtonEvent(g_display, number, True, CurrentTime) ||
            !XTestFakeButtonEvent(g_display, number, False, CurrentTime))
            return fail(error, QStringLiteral("the X server refused the button events"));
    }
    XSync(g_display, False);
    if (!g_connection.usable())
        return fail(error, XConnection::lostText());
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
    if (!queryPointer(x, y) || !g_connection.usable())
        return fail(error, QStringLiteral("the pointer position cannot be read"));
    return true;
}
