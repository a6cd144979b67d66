#pragma once
#include <QString>

// Starting with the user's desktop session: an XDG autostart entry "Karvo.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart).
class Autostart {
public:
    // Where the entry lives.
    static QString entryPath();
    // Writes the entry so that the session starts executablePath; true when written.
    static bool enable(const QString &executablePath);
    // Removes the entry; true when it is gone afterwards (also when there was none).
    static bool disable();
    static bool isEnabled();

    // The Exec value for one program path: quoted and escaped as the desktop entry format
    // requires, so paths with blanks, quotes, '$', '`', '\' or '%' start the right file.
    static QString execLine(const QString &executablePath);
};
