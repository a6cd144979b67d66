#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

void restrictSettingsFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.exists()) {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        // Empty at this point, so the short moment before the mode is set exposes nothing.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return;
        file.close();
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QSettings *openSettings(QObject *parent)
{
    auto *settings = new QSettings(QSettings::IniFormat, QSettings::UserScope,
                                   QStringLiteral("Vellant"), QStringLiteral("Quenby"), parent);
    restrictSettingsFile(settings->fileName());
    return settings;
}
