#pragma once
#include "settings/WindowOptions.h"

#include <QJsonArray>
#include <QObject>

class QSettings;
class WindowPrompts;

// The window's options and their store: loaded once at start, and every change written back
// whole at once (on disk before anything else happens: a box may follow, and the user may
// never come back from it). The HTTP port and the custom service's profiles are kept in the
// same store apart from the options.
class WindowSettings : public QObject {
    Q_OBJECT
public:
    // Opens the store and loads the options (the one-time reset of defaults and the
    // load-time write-back included).
    explicit WindowSettings(QObject *parent = nullptr);

    const WindowOptions &options() const { return options_; }
    // Writes every option.
    void save();

    // The user's acts on single options: each stores, saves and reports the change.
    void setAlwaysOnTop(bool on);
    // Switching auto-save on asks for its folder; cancelled, it stays off.
    void setAutoSave(bool on, WindowPrompts &prompts);
    void setAutoCopy(bool on);
    void setCoordMode(bool on);
    // A layout strategy key, or kLayoutOffKey for layout off.
    void setLayoutStrategy(const QString &key);
    // One hotkey row ("text", "table", a document type); the text row as given.
    void setHotkeyOfRow(const QString &rowKey, const QString &text);
    // An edited copy of the options (the settings dialog's) takes their place.
    void replace(const WindowOptions &edited);

    // Writes or removes the start-with-the-session entry as the option says; false when
    // that failed.
    bool applyLaunchOnStartup();

    // The port the HTTP service is to use, kept apart from the options.
    quint16 httpPort() const;
    void storeHttpPort(quint16 port);

    // The custom service's saved profiles.
    QJsonArray apiProfiles() const;
    void storeApiProfiles(const QJsonArray &profiles);

signals:
    // Options changed; hotkey rows that changed are registered anew by whoever registers them.
    void changed();

private:
    void changedAndSaved();
    // Auto-save switched on asks for its folder (starting from the one set when it is there,
    // else home); cancelled, it stays off.
    static void askAutoSaveFolder(WindowOptions &options, WindowPrompts &prompts);

    QSettings *store_ = nullptr;
    WindowOptions options_;
};
