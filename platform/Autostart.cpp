#include "platform/Autostart.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString Autostart::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/Karvo.desktop");
}

QString Autostart::execLine(const QString &executablePath)
{
    // Two layers: inside the double quotes of an Exec argument '"', '`', '$' and '\' take a
    // backslash; then the whole value is a desktop-entry string, where '\' itself is
    // written "\\". A '%' would start a field code, so it is doubled.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    QString value = QLatin1Char('"') + quoted + QLatin1Char('"');
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

bool Autostart::enable(const QString &executablePath)
{
    const QString path = entryPath();
    // The autostart folder is shared with every other program of the session: made private
    // when it is made here, left as it is otherwise. The entry itself is private: whoever
    // could change its Exec line would run a command as the user at the next login.
    if (!makePrivatePath(QFileInfo(path).absolutePath(), ExistingFolder::KeepMode) ||
        !clearPathForPrivateFile(path, "autostart"))
        return false;
    QByteArray entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=Karvo\n";
    entry += "Exec=" + execLine(executablePath).toUtf8() + "\n";
    entry += "Terminal=false\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    return writePrivateFile(path, entry);
}

bool Autostart::disable()
{
    QFile file(entryPath());
    return !file.exists() || file.remove();
}

bool Autostart::isEnabled()
{
    return QFileInfo::exists(entryPath());
}
