#include "platform/XErrorTrap.h"

namespace {

bool g_errorSeen = false;

int recordError(Display *, XErrorEvent *)
{
    g_errorSeen = true;
    return 0;
}

// The loss itself is recorded by the connection's exit handler, which Xlib calls next.
int ignoreIoError(Display *)
{
    return 0;
}

void markLost(Display *, void *lost)
{
    *static_cast<bool *>(lost) = true;
}

}  // namespace

XErrorTrap::XErrorTrap()
{
    g_errorSeen = false;
    oldError_ = XSetErrorHandler(recordError);
    oldIoError_ = XSetIOErrorHandler(ignoreIoError);
}

XErrorTrap::~XErrorTrap()
{
    XSetErrorHandler(oldError_);
    XSetIOErrorHandler(oldIoError_);
}

bool XErrorTrap::errorSeen() const
{
    return g_errorSeen;
}

void keepRunningWhenLost(Display *display, bool *lost)
{
    XSetIOErrorExitHandler(display, markLost, lost);
}
