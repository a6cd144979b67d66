#include "KeyRepeat.h"

#include <X11/Xlib.h>

namespace {

void setKeyRepeat(int mode)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XKeyboardControl control{};
    control.auto_repeat_mode = mode;
    XChangeKeyboardControl(display, KBAutoRepeatMode, &control);
    // Closing the connection sends the request and waits for the server to take it.
    XCloseDisplay(display);
}

}  // namespace

KeyRepeat::KeyRepeat()
{
    setKeyRepeat(AutoRepeatModeOn);
}

KeyRepeat::~KeyRepeat()
{
    setKeyRepeat(AutoRepeatModeOff);
}
