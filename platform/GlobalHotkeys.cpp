#include "platform/GlobalHotkeys.h"

#include "platform/XConnection.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>
#include <set>
#include <vector>

namespace {

// Xlib's error handler is process-wide: ours is in place only around our own requests, and
// it records the errors of our connection instead of letting the default handler end the
// process.
Display *g_trappedDisplay = nullptr;
int g_trappedError = 0;

int recordError(Display *display, XErrorEvent *event)
{
    if (display == g_trappedDisplay && g_trappedError == 0)
        g_trappedError = event->error_code;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display *display)
    {
        g_trappedDisplay = display;
        g_trappedError = 0;
        old_ = XSetErrorHandler(recordError);
    }
    ~ErrorTrap()
    {
        XSetErrorHandler(old_);
        g_trappedDisplay = nullptr;
    }
    // Waits for the server's answer to everything sent so far.
    int sync(Display *display)
    {
        XSync(display, False);
        return g_trappedError;
    }
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

private:
    XErrorHandler old_;
};

KeySym keySymFor(quint32 keyCode)
{
    if (keyCode >= 'A' && keyCode <= 'Z')
        return XK_a + (keyCode - 'A');
    if (keyCode >= '0' && keyCode <= '9')
        return XK_0 + (keyCode - '0');
    if (keyCode >= GlobalHotkeys::KeyF1 && keyCode < GlobalHotkeys::KeyF1 + 12)
        return XK_F1 + (keyCode - GlobalHotkeys::KeyF1);
    return NoSymbol;
}

unsigned int xModifiers(quint32 modifiers)
{
    unsigned int mask = 0;
    if (modifiers & GlobalHotkeys::Control)
        mask |= ControlMask;
    if (modifiers & GlobalHotkeys::Shift)
        mask |= ShiftMask;
    if (modifiers & GlobalHotkeys::Alt)
        mask |= Mod1Mask;
    if (modifiers & GlobalHotkeys::Win)
        mask |= Mod4Mask;
    return mask;
}

constexpr unsigned int kComboMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// The modifier bit that Num Lock sets on this server (usually Mod2).
unsigned int numLockMask(Display *display)
{
    unsigned int mask = 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return Mod2Mask;
    for (int mod = 0; mod < 8 && numLock != 0; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                mask = 1u << mod;
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

}  // namespace

struct GlobalHotkeys::Impl {
    struct Grab {
        KeySym sym = NoSymbol;
        KeyCode key = 0;
        unsigned int mods = 0;
        bool noRepeat = false;
    };
    Display *display = nullptr;
    Window root = 0;
    unsigned int lockVariants[4] = {0, 0, 0, 0};
    QSocketNotifier *notifier = nullptr;
    std::map<int, Grab> grabs;
    // Keys of a combination still held down: with detectable auto-repeat a held key sends
    // further presses without releases in between, and those are the repeats to drop.
    std::set<KeyCode> held;

    void ungrab(const Grab &grab)
    {
        for (unsigned int variant : lockVariants)
            XUngrabKey(display, grab.key, grab.mods | variant, root);
    }
    void grabAll(const Grab &grab)
    {
        for (unsigned int variant : lockVariants)
            XGrabKey(display, grab.key, grab.mods | variant, root, False, GrabModeAsync, GrabModeAsync);
    }
    // The checks before a grab: fills it in and returns 0 when the combination may be tried
    // with the server, else the error code.
    int prepare(quint32 modifiers, quint32 keyCode, Grab &grab) const
    {
        if (!display)
            return ErrorNoDisplay;
        const KeySym sym = keySymFor(keyCode);
        const KeyCode key = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (key == 0)
            return ErrorNoKey;
        grab.sym = sym;
        grab.key = key;
        grab.mods = xModifiers(modifiers);
        grab.noRepeat = (modifiers & NoRepeat) != 0;
        // A grab on a combination the server keeps for itself succeeds and then never fires.
        KeySym resolved = NoSymbol;
        unsigned int consumed = 0;
        if (XkbLookupKeySym(display, key, grab.mods, &consumed, &resolved) && resolved >= XF86XK_Switch_VT_1 &&
            resolved <= XF86XK_Switch_VT_12)
            return ErrorReserved;
        return 0;
    }
    const Grab *ownGrabOf(const Grab &grab) const
    {
        for (const auto &entry : grabs) {
            if (entry.second.key == grab.key && entry.second.mods == grab.mods)
                return &entry.second;
        }
        return nullptr;
    }
    // Grabs every lock variant; on an error none of them stays. Returns the X error code.
    int tryGrab(const Grab &grab)
    {
        ErrorTrap trap(display);
        grabAll(grab);
        const int error = trap.sync(display);
        if (error != 0) {
            // Part of the variants may be ours now; none may stay.
            ungrab(grab);
            trap.sync(display);
        }
        return error;
    }

    // A new keyboard map may put the keys on other key codes: the grabs follow their keys.
    void remapGrabs()
    {
        ErrorTrap trap(display);
        for (auto &entry : grabs) {
            Grab &grab = entry.second;
            const KeyCode key = XKeysymToKeycode(display, grab.sym);
            if (key == grab.key || key == 0)
                continue;
            ungrab(grab);
            grab.key = key;
            grabAll(grab);
        }
        trap.sync(display);
        held.clear();
    }
};

GlobalHotkeys::GlobalHotkeys(QObject *parent) : QObject(parent), d(new Impl)
{
    // Only an application that shows its windows on X11 takes keys from the X server; one on
    // another platform (offscreen, say) must not grab the keyboard of a display it merely
    // finds in its environment.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    d->display = openXDisplay();
    if (!d->display)
        return;
    d->root = DefaultRootWindow(d->display);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d->display, True, &supported);
    // A grab is for one exact modifier state, so Caps Lock and Num Lock, which count as
    // modifiers, would each switch the hotkey off; every combination is grabbed with them too.
    const unsigned int num = numLockMask(d->display);
    d->lockVariants[1] = LockMask;
    d->lockVariants[2] = num;
    d->lockVariants[3] = LockMask | num;
    d->notifier = new QSocketNotifier(ConnectionNumber(d->display), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

GlobalHotkeys::~GlobalHotkeys()
{
    if (!d->display)
        return;
    delete d->notifier;
    {
        ErrorTrap trap(d->display);
        for (const auto &entry : d->grabs)
            d->ungrab(entry.second);
        trap.sync(d->display);
    }
    XCloseDisplay(d->display);
}

bool GlobalHotkeys::registerHotkey(int id, quint32 modifiers, quint32 keyCode, int *errorCode)
{
    auto fail = [errorCode](int code) {
        if (errorCode)
            *errorCode = code;
        return false;
    };
    if (!d->display)
        return fail(ErrorNoDisplay);
    if (d->grabs.count(id))
        return fail(ErrorIdInUse);
    Impl::Grab grab;
    if (const int error = d->prepare(modifiers, keyCode, grab))
        return fail(error);
    // The server lets one client grab a combination twice without complaint; the desktop's
    // rule that a combination belongs to one hotkey has to be kept here.
    if (d->ownGrabOf(grab))
        return fail(ErrorAccess);

    const int error = d->tryGrab(grab);
    // The sync may have read events into Xlib's queue, which the notifier will not report.
    QMetaObject::invokeMethod(
        this, [this] { readEvents(); }, Qt::QueuedConnection);
    if (error != 0)
        return fail(error);
    d->grabs[id] = grab;
    return true;
}

bool GlobalHotkeys::unregisterHotkey(int id)
{
    auto it = d->grabs.find(id);
    if (it == d->grabs.end())
        return false;
    {
        ErrorTrap trap(d->display);
        d->ungrab(it->second);
        trap.sync(d->display);
    }
    d->held.erase(it->second.key);
    d->grabs.erase(it);
    QMetaObject::invokeMethod(
        this, [this] { readEvents(); }, Qt::QueuedConnection);
    return true;
}

bool GlobalHotkeys::isRegistered(int id) const
{
    return d->grabs.count(id) != 0;
}

void GlobalHotkeys::readEvents()
{
    if (!d->display)
        return;
    std::vector<int> fired;
    while (XPending(d->display) > 0) {
        XEvent event;
        XNextEvent(d->display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request == MappingKeyboard)
                d->remapGrabs();
            continue;
        }
        if (event.type == KeyRelease) {
            d->held.erase(static_cast<KeyCode>(event.xkey.keycode));
            continue;
        }
        if (event.type != KeyPress)
            continue;
        const auto key = static_cast<KeyCode>(event.xkey.keycode);
        const unsigned int mods = event.xkey.state & kComboMask;
        for (const auto &entry : d->grabs) {
            const Impl::Grab &grab = entry.second;
            if (grab.key != key || grab.mods != mods)
                continue;
            const bool repeat = d->held.count(key) != 0;
            d->held.insert(key);
            if (!repeat || !grab.noRepeat)
                fired.push_back(entry.first);
            break;
        }
    }
    // Reported after reading, so a handler that registers anew finds the queue empty.
    for (int id : fired)
        emit activated(id);
}
