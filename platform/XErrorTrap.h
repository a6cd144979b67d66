#pragma once
#include <X11/Xlib.h>

// Xlib's error handlers are process-wide: a trap puts ours in place only while we talk to the
// server, and whatever was there before (the toolkit's) comes back afterwards. Errors are
// recorded, never fatal: windows of other programs may vanish between two of our requests.
class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

    // Whether the server answered any request with an error since the trap was set.
    bool errorSeen() const;

private:
    XErrorHandler oldError_;
    XIOErrorHandler oldIoError_;
};

// Without this Xlib ends the process when the connection to the server is lost; instead *lost
// is set and the caller gives up on the connection.
void keepRunningWhenLost(Display *display, bool *lost);
