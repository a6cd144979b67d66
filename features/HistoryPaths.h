#pragma once
#include <QString>

// The folder that holds "history.json". The main window writes the history there and the
// HTTP service reads it, so both must ask this one function.
//
// It is the per-user application-data folder of the application "Karvo" plus "/history".
// The folder is derived from the generic data location and the fixed name "Karvo" rather
// than from QCoreApplication's current names, so that an organization name or a different
// application name set elsewhere (a test binary, a settings scope) cannot move the history
// away from where the other side looks for it. Under QStandardPaths test mode it follows
// the test location like every other standard path.
QString historyDir();

// historyDir() + "/history.json".
QString historyFilePath();
