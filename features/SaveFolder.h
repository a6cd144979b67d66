#pragma once
#include <QString>

namespace features {

// Where the save dialogs may propose to put a file: only folders the user can write to, so
// that accepting the proposal never ends in a failed save.

// The folder exists and a file can be created in it (tried, not guessed from permission
// bits: a read-only mount, an immutable folder or an administrator's folder all refuse).
bool isWritableFolder(const QString &folder);

// The user's documents folder, or the home folder when that is missing or not writable.
QString fallbackSaveFolder();

// proposedPath unchanged when its folder is there and writable; otherwise (a missing folder
// included, which is not made) the same file name in fallbackSaveFolder().
QString writableSaveProposal(const QString &proposedPath);

}  // namespace features
