#pragma once
#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <memory>

class QFile;
class ReplacingFile;

// Recognised text (the history, auto-saved results) can hold identity and bank card numbers,
// and the settings hold API keys: the files the program keeps for itself belong to the user
// alone, whatever the umask says (created 0700 / 0600, never widened by it).
//
// A symbolic link where a private file belongs is followed only when the user set it up
// (dotfiles kept in a repository), as ssh treats its config: the link is the user's own, the
// folder holding it is the user's and writable by nobody else, and it leads to a regular file
// of the user's. That file is read and rewritten where it is (through a new file beside it
// that takes its mode) and never re-moded. Any other link could have been put there by
// another user (a folder left open by an older version, a shared parent): following it would
// let them have the program read, overwrite or re-mode a file of their choosing. Such a link,
// a FIFO or another user's file where a private file belongs is moved aside under a
// time-stamped name instead (setAsideFile), like a file that cannot be read. The folder is
// judged as it was found: one that was open when the program tightened it (makePrivatePath)
// has its links set aside then, since the tightening would make them look like the user's.

enum class ExistingFolder {
    Tighten,   // one of the program's own folders: an existing one loses group and other rights
    KeepMode,  // a folder the user chose (a group-shared auto-save folder): left as it is
};

// Creates the folder and its missing parents as 0700. The folder itself, when it is there
// already, is tightened or kept as existing says. A folder tightened because others could
// write to it is judged as it was found, not as it is made: every symbolic link in it is set
// aside (reported on stderr, "... is a symbolic link in a folder others could write to; set
// aside as ..."), since a link that passes for the user's own in a private folder could have
// been planted while it was open. One of the program's own folders (Tighten)
// that belongs to another user is refused, reported on stderr: whoever made it first (in a
// parent others can write to) could read or replace what the program keeps there. A folder
// the user chose (KeepMode) is used whoever owns it, and another user's folder is never
// changed. A symbolic link where the folder belongs is used when the user made it (their own
// arrangement), and never tightened; one made by another user is set aside (reported on
// stderr) and a folder made in its place. True when the folder can be used afterwards.
bool makePrivatePath(const QString &folder, ExistingFolder existing = ExistingFolder::Tighten);

// Creates a new file as 0600 and opens it for writing (plus the extra mode flags, such as
// QIODevice::Text); fails when the name is taken (by a link too), so nothing already there
// is replaced or followed.
bool openNewPrivateFile(QFile &file, const QString &path, QIODevice::OpenMode extra = {});

// What stands where a private file belongs, looked at without following a link.
enum class PrivateFileKind {
    Missing,
    Regular,       // a regular file of this user
    FollowedLink,  // a symbolic link the user set up (above): used as the file it leads to
    Link,          // any other symbolic link, wherever it leads
    NotRegular,    // a folder, a FIFO, a device, a socket
    OtherOwner,    // a regular file of another user
    Unreadable,    // cannot be looked at or opened
};

// A private file for reading: opened only when it is a regular file of this user, or a link
// the user set up that leads to one, and without waiting on a FIFO; Regular then, whichever it
// was. reason (when given) says why not, in words that follow the file's name ("is a symbolic
// link of another user", "belongs to another user", ...).
PrivateFileKind openPrivateFile(QFile &file, const QString &path, QString *reason = nullptr);
PrivateFileKind inspectPrivateFile(const QString &path, QString *reason = nullptr);

// The file a symbolic link at path leads to (its full name, links resolved) when the user set
// the link up as above; otherwise an empty string, with reason (when given) saying why not.
QString followedLinkTarget(const QString &path, QString *reason = nullptr);

// Replaces path with a file of exactly these bytes, in one step: they go into a new 0600 file
// beside it, which is then renamed over path. A link the user set up is written through (the
// file it leads to is replaced the same way, in its own folder, and keeps its mode); any other
// link at path is replaced, never followed. False (path unchanged) when anything fails.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

// writePrivateFile in two steps, for a writer whose readers must know the moment the new file
// takes the name: prepare() puts every byte on the disk under a temporary name beside the
// file (where a link the user set up leads, as above), commit() then gives it the name, which
// takes no longer than a rename. Destroyed uncommitted, it leaves the file as it was.
class PrivateFileReplacement {
public:
    explicit PrivateFileReplacement(const QString &path);
    ~PrivateFileReplacement();
    PrivateFileReplacement(PrivateFileReplacement &&) noexcept;
    PrivateFileReplacement &operator=(PrivateFileReplacement &&) noexcept;

    bool prepare(const QByteArray &bytes);
    // False (path unchanged) when prepare() failed or the rename does.
    bool commit();

private:
    QString path_;
    std::unique_ptr<ReplacingFile> file_;
};

// Moves whatever is at path (a file, a link: the link itself, not what it leads to) to
// STEM.broken_yyyyMMdd_HHmmss.SUFFIX beside it (_2, _3, ... when taken). A regular file moved
// is made 0600; nothing behind a link is touched. Returns the new path, or an empty string
// when it could not be moved.
QString setAsideFile(const QString &path, const QDateTime &now = QDateTime::currentDateTime());

// Makes sure that only a regular file of this user, a link the user set up, or nothing, is at
// path: anything else is set aside and reported on stderr as "[TAG] NAME REASON; set aside as
// PATH". A regular file that stays is made 0600; what a followed link leads to is left as it
// is. False when something is still in the way.
bool clearPathForPrivateFile(const QString &path, const char *tag);
