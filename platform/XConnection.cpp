/*
 * Opens the program's own Xlib connections and keeps one per XConnection, opened lazily. ensure()
 * opens the display on its first call, installs the lost-connection hook, runs the optional setUp
 * and closes the display again if setUp refuses it. Later calls reuse the stored display or the
 * stored error. Once the hook has set lost_, the display is forgotten for good and every call
 * reports lostText().
 */
#include "platform/XConnection.h"

#include "platform/XErrorTrap.h"

#include <X11/Xlib.h>

#include <cstdlib>

Display *openXDisplay(QString *why, const char *name)
{
    const char *shown = name ? name : std::getenv("DISPLAY");
    if (!shown || !*shown) {
        if (why)
            *why = QStringLiteral("DISPLAY is not set");
        return nullptr;
    }
    Display *display = XOpenDisplay(name);
    if (!display && why)
        *why = QStringLiteral("cannot open X11 display %1").arg(QString::fromLocal8Bit(shown));
    return display;
}

XConnection::~XConnection()
{
    // A connection that broke cannot be closed cleanly; it is dropped.
    if (usable())
        XCloseDisplay(display_);
}

bool XConnection::ensure(QString *error, const std::function<QString(Display *)> &setUp)
{
    if (!opened_) {
        opened_ = true;
        QString why;
        display_ = openXDisplay(&why);
        if (!display_) {
            // With DISPLAY unset or empty, the text becomes "no X11 display (DISPLAY is not set)".
            error_ = qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("no X11 display (%1)").arg(why) : why;
        } else {
            // The hook goes in before setUp, so a loss during setUp's own requests is recorded
            // instead of ending the process.
            keepRunningWhenLost(display_, &lost_);
            const QString refused = setUp ? setUp(display_) : QString();
            if (!refused.isEmpty()) {
                error_ = refused;
                XCloseDisplay(display_);
                display_ = nullptr;
            }
        }
    }
    if (display_ && lost_) {
        display_ = nullptr;
        error_ = lostText();
    }
    if (!display_ && error)
        *error = error_;
    return display_ != nullptr;
}

QString XConnection::lostText()
{
    return QStringLiteral("the connection to the X server was lost");
}
