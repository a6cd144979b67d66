#pragma once
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

// Hands a folder or a web address to the desktop's opener (xdg-open) and learns whether it
// was opened. Qt's desktop services only know whether the opener could be started, so a
// desktop without a handler for the address failed without a word.

struct OpenOutcome {
    bool opened = false;
    QString reason;  // why it was not opened, for the user; empty when it was
};

using OpenDone = std::function<void(const OpenOutcome &)>;

// Opens a web address (or any URL) with the desktop's handler. done gets the outcome once the
// opener has exited, on context's thread, and is dropped when context goes first; when no
// opener can be started, done runs before this returns. An opener whose handler runs in the
// foreground answers only when that handler ends.
void openUrlOnDesktop(const QUrl &url, QObject *context, OpenDone done);

// Opens a folder with the desktop's file manager; a folder that does not exist is reported
// at once, without asking the opener.
void openFolderOnDesktop(const QString &folder, QObject *context, OpenDone done);

// What the opener's exit says, for the user: exitCode as xdg-open documents its codes,
// errorOutput what it wrote to its error stream (its own "xdg-open: ..." line is quoted).
QString openerFailureReason(int exitCode, const QString &errorOutput);
