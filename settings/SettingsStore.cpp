#include "settings/SettingsStore.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

QString settingsFilePath()
{
    // The place QSettings gives the user scope of an INI store; named here so that the file
    // can be looked at before Qt reads it (QSettings reads as it is constructed).
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vellant/Quenby.ini");
}

QSettings *openSettings(QObject *parent)
{
    const QString path = settingsFilePath();
    if (!makePrivatePath(QFileInfo(path).path()) || !clearPathForPrivateFile(path, "settings")) {
        // Whatever is there cannot be made the user's own: the window runs on its defaults
        // rather than read or write through it.
        std::fprintf(stderr, "[settings] %s cannot be used; options are not kept this time\n", qUtf8Printable(path));
        return new QSettings(QString(), QSettings::IniFormat, parent);
    }
    if (!QFileInfo::exists(path)) {
        // Empty, and private from the start: Qt's rewrites keep its mode.
        QFile file;
        openNewPrivateFile(file, path);
    }
    return new QSettings(path, QSettings::IniFormat, parent);
}
