#pragma once
#include <QString>

class QFile;

// Paths named on the command line are looked at before anything opens them: opening a FIFO
// for reading waits for a writer that may never come, and opening a device can have effects
// of its own.

enum class PathKind {
    RegularFile,
    Folder,
    Missing,      // nothing there, or a symbolic link that leads nowhere
    Unreadable,   // no permission to read it (or to list it, for a folder)
    LinkLoop,     // symbolic links that lead back to themselves
    NotRegular,   // a FIFO, a device, a socket
};

struct PathCheck {
    PathKind kind = PathKind::Missing;
    // Why the path cannot be read ("no such file", "permission denied", "symbolic link loop",
    // "not a regular file"); empty for regular files and folders.
    QString reason;
};

// Follows symbolic links; opens nothing.
PathCheck checkInputPath(const QString &path);

// Opens a regular file for reading. Something else swapped in after checkInputPath is
// refused without waiting on it. On failure returns false and sets reason (when given).
bool openRegularFile(QFile &file, const QString &path, QString *reason = nullptr);
