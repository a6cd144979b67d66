#pragma once
// A private home for one test program: settings, autostart entries, history and auto-save
// files all land in a temporary folder, never in the real user's.
#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

class TestHome {
public:
    TestHome()
    {
        root = dir.path();
        reset();
    }
    // A fresh, empty configuration (and data) folder under the same root.
    void reset()
    {
        ++generation;
        config = root + QStringLiteral("/config%1").arg(generation);
        data = root + QStringLiteral("/data%1").arg(generation);
        QDir().mkpath(config);
        QDir().mkpath(data);
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("HOME", root.toUtf8());
        // QSettings works out its folders once per process; point it at the new one.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }
    QString settingsFile() const { return config + QStringLiteral("/Vellant/Quenby.ini"); }

    QTemporaryDir dir;
    QString root, config, data;
    int generation = 0;
};
