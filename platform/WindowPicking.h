#pragma once
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <QtGlobal>

// Native window queries for picking a window on the screen: where the pointer is, which window
// lies under a point, how the windows nest, where they are and what they are called.
//
// On X11 a "window" here is an application's top-level (client) window or one of the X child
// windows inside it. Window-manager frames are not windows of their own: a top-level window's
// rectangle includes its frame (title bar and borders), its parent is none, and a point on its
// title bar lies on it. Toolkits such as Qt and GTK draw their controls inside one X window, so
// for them the top-level window is usually the smallest thing that can be picked.
//
// Handles are X window ids; 0 means none. All coordinates are those of the X screen (the root
// window). Without an X11 display every query answers "nothing" (0, false, an empty list).
// Every call is safe for windows that vanish meanwhile: the X errors are caught, not fatal.
class WindowPicking {
public:
    using Handle = quintptr;

    // Whether an X11 display can be reached. Checked once.
    static bool isAvailable(QString *error = nullptr);
    // The pointer's position.
    static bool cursorPosition(QPoint &position);
    // The deepest visible window at the point, skipping the top-level windows listed in
    // `ignore` (given by any window of theirs, typically one's own overlay). Over no
    // application window the answer is the root window (the desktop).
    static Handle windowAt(const QPoint &point, const QVector<Handle> &ignore = {});
    // The window containing w; 0 for a top-level window, the root window and unknown windows.
    static Handle parentOf(Handle w);
    // The child windows of w, mapped or not, topmost first. The desktop has none.
    static QVector<Handle> childrenOf(Handle w);
    // The window's rectangle (for a top-level window including its frame); false when the
    // window cannot be read (it no longer exists).
    static bool windowRect(Handle w, QRect &rect);
    // The window's title, at most 255 characters; empty when it has none.
    static QString windowTitle(Handle w);
};
