#pragma once
#include <QIODevice>
#include <QString>

class QFile;
class QFileDevice;

// Recognised text (the history, auto-saved results) can hold identity and bank card numbers:
// such files belong to the user alone, whatever the umask says.

// Creates the folder and its missing parents as 0700. The folder itself, when it was there
// already, loses its group and other permissions if it is the user's own (a history folder
// made 0755 by an older version or by hand would show the files' names to everyone); its
// parents are left as they are. True when the folder exists afterwards.
bool makePrivatePath(const QString &folder);

// Creates a new file as 0600 and opens it for writing (plus the extra mode flags, such as
// QIODevice::Text); fails when the name is taken, so nothing already there is replaced.
bool openNewPrivateFile(QFile &file, const QString &path, QIODevice::OpenMode extra = {});

// Owner read and write only: for a file written through QSaveFile before its commit, or a
// file that stays where it is.
bool makeFilePrivate(QFileDevice &file);
bool makeFilePrivate(const QString &path);
