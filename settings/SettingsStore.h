#pragma once
#include <QString>

class QObject;
class QSettings;

// The one place that opens the user settings store ("Vellant" / "Quenby", an INI file in
// the user's configuration folder). Every reader and writer of settings goes through it so
// that they all agree on format and location.
//
// The store holds API keys, so the file is kept readable by its owner only: it is created
// with mode 0600 before Qt first writes it, and Qt's atomic rewrite keeps the mode of the
// file it replaces.
QSettings *openSettings(QObject *parent = nullptr);

// Re-applies owner-only permissions to the store's file (after a sync, for instance).
void restrictSettingsFile(const QString &fileName);
