#pragma once
#include <QString>

#include <functional>

// Xlib's own name, declared as Xlib does: its header's macros (None, Bool, Status) must not reach
// the Qt headers a file includes after this one.
typedef struct _XDisplay Display;

// Every connection to the X server that the program opens of its own, beside the toolkit's,
// is opened here: the toolkit's connection and its event queue are never touched.

// A connection to the display named (DISPLAY's when null); null, with why there is none
// ("DISPLAY is not set", "cannot open X11 display :9") when it cannot be opened.
Display *openXDisplay(QString *why = nullptr, const char *name = nullptr);

// A connection of DISPLAY's server opened on first use and kept. Xlib would end the process
// when the server goes away; this one is marked lost instead, and every later use says so.
// Not locked: its owner guards it with the lock that guards its requests.
class XConnection {
public:
    XConnection() = default;
    ~XConnection();
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    // Opens the connection on the first call and runs setUp on it once; a text setUp returns
    // refuses the connection with that reason (a missing extension, say). Every later call
    // gives the first call's answer, until the connection is lost.
    bool ensure(QString *error = nullptr, const std::function<QString(Display *)> &setUp = {});

    // The connection; null before ensure() opened it and after it found it lost.
    Display *display() const { return display_; }
    // Open and not lost, also in the middle of requests: a loss is seen by the request that
    // met it.
    bool usable() const { return display_ && !lost_; }

    // What a request that met a lost connection says.
    static QString lostText();

private:
    Display *display_ = nullptr;
    bool opened_ = false;
    bool lost_ = false;
    QString error_;
};
