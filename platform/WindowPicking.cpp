#include "platform/WindowPicking.h"

#include "platform/XConnection.h"
#include "platform/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace {

// A connection of our own: a window that vanishes between two of our requests only costs us an
// error reply.
std::mutex g_mutex;
XConnection g_connection;
Display *g_display = nullptr;
Atom g_wmState = None;
Atom g_netWmName = None;
Atom g_utf8String = None;
Atom g_frameExtents = None;
Atom g_clientList = None;

// Called with g_mutex held.
bool ensureConnection(QString *error = nullptr)
{
    g_display = nullptr;
    if (!g_connection.ensure(error, [](Display *display) {
            g_wmState = XInternAtom(display, "WM_STATE", False);
            g_netWmName = XInternAtom(display, "_NET_WM_NAME", False);
            g_utf8String = XInternAtom(display, "UTF8_STRING", False);
            g_frameExtents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
            g_clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
            return QString();
        }))
        return false;
    g_display = g_connection.display();
    return true;
}

Window rootWindow()
{
    return DefaultRootWindow(g_display);
}

// Children bottom-to-top as the server keeps them; parent through *parent when asked.
bool queryTree(Window w, QVector<Window> &children, Window *parent = nullptr)
{
    Window root = 0, up = 0;
    Window *list = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(g_display, w, &root, &up, &list, &count))
        return false;
    children.clear();
    children.reserve(int(count));
    for (unsigned int i = 0; i < count; ++i)
        children.append(list[i]);
    if (list)
        XFree(list);
    if (parent)
        *parent = up;
    return true;
}

bool hasWmState(Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(g_display, w, g_wmState, 0, 0, False, AnyPropertyType, &type, &format, &items,
                                          &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None;
}

// The managed application windows, as an EWMH window manager lists them; empty without one.
QVector<Window> managedClients()
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QVector<Window> clients;
    if (XGetWindowProperty(g_display, rootWindow(), g_clientList, 0, 65536, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && data) {
        const unsigned long *ids = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < items; ++i)
            clients.append(Window(ids[i]));
    }
    if (data)
        XFree(data);
    return clients;
}

// The application window inside a window-manager frame: the first window carrying WM_STATE,
// searched breadth-first (frames hold a dozen decoration windows beside it). The window
// manager's client list answers without asking every decoration window. 0 when there is none.
Window findClient(Window frame, const QVector<Window> &clients)
{
    QVector<Window> level{frame};
    for (int depth = 0; depth < 4 && !level.isEmpty(); ++depth) {
        for (Window w : qAsConst(level))
            if (clients.contains(w))
                return w;
        QVector<Window> next;
        for (Window w : qAsConst(level)) {
            if (clients.isEmpty() && hasWmState(w))
                return w;
            QVector<Window> children;
            if (queryTree(w, children))
                next += children;
        }
        level = next;
    }
    return 0;
}

// The ancestor of w that is a direct child of the root window (the frame of a managed window).
Window rootChildOf(Window w)
{
    const Window root = rootWindow();
    for (int guard = 0; guard < 64 && w && w != root; ++guard) {
        QVector<Window> children;
        Window parent = 0;
        if (!queryTree(w, children, &parent))
            return 0;
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}

// The outer rectangle (border included) of a window whose parent's inner origin is `origin`.
QRect outerRect(const XWindowAttributes &a, const QPoint &origin)
{
    return QRect(origin.x() + a.x, origin.y() + a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
}

// Whether the window's outer rectangle (border included; its parent's inner origin is `origin`)
// contains the point. One round trip, where the full attributes would take two.
bool containsPoint(Window w, const QPoint &origin, const QPoint &point, QRect &outer, int &border)
{
    Window unusedRoot = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, borderWidth = 0, depth = 0;
    if (!XGetGeometry(g_display, w, &unusedRoot, &x, &y, &width, &height, &borderWidth, &depth))
        return false;
    border = int(borderWidth);
    outer = QRect(origin.x() + x, origin.y() + y, int(width + 2 * borderWidth), int(height + 2 * borderWidth));
    return outer.contains(point);
}

bool isVisible(const XWindowAttributes &a)
{
    return a.map_state == IsViewable && a.c_class == InputOutput;
}

bool frameExtents(Window w, int &left, int &right, int &top, int &bottom)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(g_display, w, g_frameExtents, 0, 4, False, XA_CARDINAL, &type, &format,
                                          &items, &after, &data);
    const bool ok = status == Success && type == XA_CARDINAL && format == 32 && items == 4 && data;
    if (ok) {
        // 32-bit properties come back as longs.
        const long *values = reinterpret_cast<const long *>(data);
        left = int(values[0]);
        right = int(values[1]);
        top = int(values[2]);
        bottom = int(values[3]);
    }
    if (data)
        XFree(data);
    return ok;
}

QString utf8Property(Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QString text;
    if (XGetWindowProperty(g_display, w, property, 0, 1024, False, g_utf8String, &type, &format, &items, &after,
                           &data) == Success &&
        type == g_utf8String && format == 8 && data)
        text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
    if (data)
        XFree(data);
    return text;
}

QString legacyName(Window w)
{
    XTextProperty property{};
    if (!XGetWMName(g_display, w, &property) || !property.value)
        return QString();
    QString text;
    char **list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(g_display, &property, &list, &count) >= Success && list) {
        if (count > 0 && list[0])
            text = QString::fromUtf8(list[0]);
        XFreeStringList(list);
    } else {
        text = QString::fromLatin1(reinterpret_cast<const char *>(property.value), int(property.nitems));
    }
    XFree(property.value);
    return text;
}

}  // namespace

bool WindowPicking::isAvailable(QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return ensureConnection(error);
}

bool WindowPicking::cursorPosition(QPoint &position)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ensureConnection())
        return false;
    XErrorTrap trap;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(g_display, rootWindow(), &root, &child, &rootX, &rootY, &winX, &winY, &mask) ||
        !g_connection.usable())
        return false;
    position = QPoint(rootX, rootY);
    return true;
}

WindowPicking::Handle WindowPicking::windowAt(const QPoint &point, const QVector<Handle> &ignore)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ensureConnection())
        return 0;
    XErrorTrap trap;
    const Window root = rootWindow();
    QVector<Window> topLevels;
    if (!queryTree(root, topLevels))
        return 0;

    // The root's children are frames (or unmanaged windows such as menus), bottom to top. The
    // geometry alone (one round trip) rules most of them out; only a window that contains the
    // point is asked whether it is shown.
    QVector<Window> clients;
    bool clientsRead = false;
    for (int i = topLevels.size() - 1; i >= 0; --i) {
        const Window frame = topLevels.at(i);
        QRect outer;
        int border = 0;
        if (!containsPoint(frame, QPoint(), point, outer, border))
            continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(g_display, frame, &attributes) || !isVisible(attributes))
            continue;
        if (!clientsRead) {
            clients = managedClients();
            clientsRead = true;
        }
        const Window client = findClient(frame, clients);
        if (ignore.contains(frame) || (client && ignore.contains(client)))
            continue;

        // Inside the application window, go down to the deepest visible child at the point.
        Window current = client ? client : frame;
        int innerX = 0, innerY = 0;
        Window unused = 0;
        if (!XTranslateCoordinates(g_display, current, root, 0, 0, &innerX, &innerY, &unused))
            return current;
        QPoint origin(innerX, innerY);
        for (int depth = 0; depth < 64; ++depth) {
            QVector<Window> children;
            if (!queryTree(current, children))
                break;
            bool descended = false;
            for (int c = children.size() - 1; c >= 0; --c) {
                QRect outer;
                int border = 0;
                if (!containsPoint(children.at(c), origin, point, outer, border))
                    continue;
                XWindowAttributes child;
                if (!XGetWindowAttributes(g_display, children.at(c), &child) || !isVisible(child))
                    continue;
                current = children.at(c);
                origin = outer.topLeft() + QPoint(border, border);
                descended = true;
                break;
            }
            if (!descended)
                break;
        }
        return current;
    }
    return root;
}

WindowPicking::Handle WindowPicking::parentOf(Handle w)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ensureConnection() || !w)
        return 0;
    XErrorTrap trap;
    const Window root = rootWindow();
    if (Window(w) == root || hasWmState(Window(w)))
        return 0;
    QVector<Window> children;
    Window parent = 0;
    if (!queryTree(Window(w), children, &parent) || parent == root)
        return 0;
    return parent;
}

QVector<WindowPicking::Handle> WindowPicking::childrenOf(Handle w)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    QVector<Handle> result;
    if (!ensureConnection() || !w)
        return result;
    XErrorTrap trap;
    // Every top-level window is a child of the root: the desktop has no controls to search.
    if (Window(w) == rootWindow())
        return result;
    QVector<Window> children;
    if (!queryTree(Window(w), children))
        return result;
    for (int i = children.size() - 1; i >= 0; --i)
        result.append(children.at(i));
    return result;
}

bool WindowPicking::windowRect(Handle w, QRect &rect)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ensureConnection() || !w)
        return false;
    XErrorTrap trap;
    const Window root = rootWindow();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(g_display, Window(w), &attributes) || !g_connection.usable())
        return false;
    if (Window(w) == root) {
        rect = QRect(0, 0, attributes.width, attributes.height);
        return true;
    }

    const Window frame = hasWmState(Window(w)) ? rootChildOf(Window(w)) : 0;
    if (frame && frame != Window(w)) {
        XWindowAttributes outer;
        if (!XGetWindowAttributes(g_display, frame, &outer))
            return false;
        rect = outerRect(outer, QPoint());
        return true;
    }

    int x = 0, y = 0;
    Window unused = 0;
    if (!XTranslateCoordinates(g_display, Window(w), root, 0, 0, &x, &y, &unused))
        return false;
    const int border = attributes.border_width;
    rect = QRect(x - border, y - border, attributes.width + 2 * border, attributes.height + 2 * border);
    // A window manager that does not reparent still draws its decorations around the window and
    // says how wide they are.
    int left = 0, right = 0, top = 0, bottom = 0;
    if (frame == Window(w) && frameExtents(Window(w), left, right, top, bottom))
        rect.adjust(-left, -top, right, bottom);
    return true;
}

QString WindowPicking::windowTitle(Handle w)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ensureConnection() || !w)
        return QString();
    XErrorTrap trap;
    QString title = utf8Property(Window(w), g_netWmName);
    if (title.isEmpty())
        title = legacyName(Window(w));
    return title.left(255);
}
