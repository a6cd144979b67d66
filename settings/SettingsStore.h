#pragma once
#include <QString>

class QObject;
class QSettings;

// The one place that opens the user settings store ("Vellant" / "Quenby", an INI file in
// the user's configuration folder). Every reader and writer of settings goes through it so
// that they all agree on format and location.
//
// The store holds API keys, so it is private (platform/PrivateFiles.h), whatever the umask:
// its folder is made 0700 and the file 0600 before Qt first reads it, and Qt's atomic rewrite
// keeps the mode of the file it replaces. A symbolic link the user set up (settings kept in a
// dotfiles repository) is read and written through, and what it leads to keeps its mode (Qt's
// rewrite goes to the file the link leads to). Any other link, or anything but the user's own
// regular file, where the file belongs is set aside, with a line on stderr, and never read or
// written through. A folder that another user owns (made first in a parent that others can
// write to) is not used at all, with a line on stderr: the options are then not kept.
QSettings *openSettings(QObject *parent = nullptr);

// Where the store lives: the user's configuration folder + "/Vellant/Quenby.ini".
QString settingsFilePath();
