/*
 * Opens and closes one X11 connection before Qt starts, and keeps the reason it failed so that
 * noDisplayReason() can return it later.
 */
#include "platform/DisplayProbe.h"

#include "platform/XConnection.h"

#include <QByteArray>

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

QString g_reason;

bool isSet(const char *value)
{
    return value && *value;
}

// Why the display that DISPLAY names cannot be used, empty when a connection opens.
QString probeDisplay()
{
    QString why;
    Display *display = openXDisplay(&why);
    if (!display)
        return why;
    XCloseDisplay(display);
    return QString();
}

}  // namespace

QString chooseQtPlatform()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    // Another platform named by the user is left alone: no probe runs and the stored reason is not
    // touched.
    if (isSet(platform) && !QByteArray(platform).startsWith("xcb"))
        return QString();
    g_reason = probeDisplay();
    // Switching to offscreen is what keeps Qt's xcb platform from aborting the process.
    if (!g_reason.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return g_reason;
}

QString noDisplayReason()
{
    return g_reason;
}
