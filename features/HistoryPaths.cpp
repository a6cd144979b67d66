/*
 * Takes the generic data location, falls back to ~/.local/share when that is empty, and gives
 * paths with native separators.
 */
#include "features/HistoryPaths.h"

#include <QDir>
#include <QStandardPaths>

QString historyDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::toNativeSeparators(base + QStringLiteral("/Karvo/history"));
}

QString historyFilePath()
{
    return historyDir() + QDir::separator() + QStringLiteral("history.json");
}
