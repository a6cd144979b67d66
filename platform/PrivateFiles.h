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

// New private files are written through platform/FileWriting.h (FileAccess::Private).

// Owner read and write only: for a file written through QSaveFile before its commit, or a
// file that stays where it is.
bool makeFilePrivate(QFileDevice &file);
bool makeFilePrivate(const QString &path);
