#pragma once
#include <QString>

// Synthetic pointer input: the pointer is placed and its buttons pressed through the X server's
// XTest extension, so the events reach whatever window lies under the point, exactly as a user's
// would. Coordinates are those of the X screen (the root window).
//
// Every call waits until the server has processed the input; a call that returns true means
// the server took it and the pointer really stands at the point. No display, no XTest
// extension, an X error or a lost connection give false with a reason; none of them ends the
// process.
class PointerInput {
public:
    enum class Button { Left, Right };

    // Whether input can be sent at all (display reachable, XTest present). Checked once.
    static bool isAvailable(QString *error = nullptr);
    // Moves the pointer to (x, y) and then presses and releases the button `clicks` times in one
    // batch (0 = move only, 2 = a double click, with no pause in between).
    static bool moveAndClick(int x, int y, Button button, int clicks, QString *error = nullptr);
    // Where the pointer stands now, in screen coordinates.
    static bool position(int &x, int &y, QString *error = nullptr);
};
