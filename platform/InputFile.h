#pragma once
#include <QString>
#include <QtGlobal>

#include <vector>

class QFile;

// Paths named on the command line, and the entries of the folders it walks, are looked at
// before anything opens them: opening a FIFO for reading waits for a writer that may never
// come, and opening a device can have effects of its own. Names are in decodeFileName's form
// (platform/FileNames.h), so a name that is not UTF-8 is found too.

enum class PathKind {
    RegularFile,
    Folder,
    Missing,     // nothing there, or a symbolic link that leads nowhere
    Unreadable,  // no permission to read it (or to list it, for a folder)
    LinkLoop,    // symbolic links that lead back to themselves
    NotRegular,  // a FIFO, a device, a socket
};

struct PathCheck {
    PathKind kind = PathKind::Missing;
    // Why the path cannot be read ("no such file", "permission denied", "symbolic link loop",
    // "not a regular file"); empty for regular files and folders.
    QString reason;
    // What the path leads to, whether or not it can be read.
    bool isFolder = false;
    bool isRegularFile = false;
    qint64 size = -1;  // bytes, when the path leads anywhere
};

// Follows symbolic links; opens nothing.
PathCheck checkInputPath(const QString &path);

// Opens a regular file for reading. Something else swapped in after checkInputPath is
// refused without waiting on it. On failure returns false and sets reason (when given).
bool openRegularFile(QFile &file, const QString &path, QString *reason = nullptr);

// Hands a descriptor opened for reading (O_NONBLOCK, so that nothing waited on opening it) to
// file, for reading in blocking mode under path's name; on failure closes it and returns false
// (file's error string says why).
bool readFromDescriptor(QFile &file, int fd, const QString &path);

// One entry of a folder, checked as checkInputPath checks a path (links followed).
struct FolderEntry {
    QString name;
    bool isLink = false;  // the entry itself is a symbolic link
    PathCheck check;
};

// The entries of a folder but "." and "..", in no particular order; empty when the folder
// cannot be listed, with the reason in *reason (when given; "file name too long" for a
// folder deeper than the system lets a path name). Opens nothing but the folder.
std::vector<FolderEntry> readFolder(const QString &folder, QString *reason = nullptr);

class QFileDevice;

// What tells one content of an open file from another: a file replaced (a new file renamed
// into its place) or written to has another version.
struct FileVersion {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileVersion &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
               changedNs == o.changedNs;
    }
    bool operator!=(const FileVersion &o) const { return !(*this == o); }
};
// The version of an open file; size -1 when it cannot be told.
FileVersion fileVersion(const QFileDevice &file);
