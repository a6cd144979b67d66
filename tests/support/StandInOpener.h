#pragma once
// A stand-in for the desktop's opener (xdg-open), first on PATH while it lives: it notes what
// it was asked to open and answers as told. No real handler, browser or file manager runs.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class StandInOpener {
public:
    StandInOpener() : oldPath(qgetenv("PATH")) { answer(0); }
    ~StandInOpener() { qputenv("PATH", oldPath); }
    StandInOpener(const StandInOpener &) = delete;
    StandInOpener &operator=(const StandInOpener &) = delete;

    // The opener writes errorLines to its error stream and exits with exitCode.
    void answer(int exitCode, const QString &errorLines = QString())
    {
        QString script =
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '") + requestsFile() + QStringLiteral("'\n");
        if (!errorLines.isEmpty())
            script += QStringLiteral("printf '%s\\n' '") +
                      QString(errorLines).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                      QStringLiteral("' >&2\n");
        script += QStringLiteral("exit %1\n").arg(exitCode);
        QFile file(program());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(script.toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Found before any real opener; the rest of PATH stays for the test's own tools.
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
    }
    // No opener anywhere: PATH holds only an empty folder.
    void remove()
    {
        QFile::remove(program());
        qputenv("PATH", QFile::encodeName(dir.path()));
    }
    // What it was asked to open, one entry a call.
    QStringList requests() const
    {
        QFile file(requestsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString program() const { return dir.filePath(QStringLiteral("xdg-open")); }
    QString requestsFile() const { return dir.filePath(QStringLiteral("requests")); }

    QByteArray oldPath;
    QTemporaryDir dir;
};
