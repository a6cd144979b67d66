#include "mainwindow/options/WindowSettings.h"

#include "features/ApiProfiles.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "platform/Autostart.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

WindowSettings::WindowSettings(QObject *parent) : QObject(parent)
{
    store_ = openSettings(this);
    LoadReport report;
    options_ = loadWindowOptions(*store_, &report);
    // The reset switches "start with the session" off; the entry itself must go with it, or
    // the program keeps starting while the option says it does not.
    if (report.resetApplied)
        Autostart::disable();
    // The hotkey choice starts on its first entry; a stored text hotkey that is another one
    // moves it as the options are shown, and that move is a change like any other: the
    // hotkey is taken trimmed. What loading replaced (blanks around a hotkey, a theme the
    // window no longer has) is written back at once, not left in the file until the window
    // ends or another option changes.
    const bool hotkeyMoves = !options_.hotkey.isEmpty() && options_.hotkey != textHotkeyChoices().first();
    if (hotkeyMoves)
        options_.hotkey = options_.hotkey.trimmed();
    if (hotkeyMoves || report.themeReplaced)
        save();
    options_.first_run_done = true;
}

void WindowSettings::save()
{
    saveWindowOptions(*store_, options_);
    // On disk now, not when the store gets round to it: a box or a dialog may follow, and the
    // user may never come back from it.
    store_->sync();
}

void WindowSettings::changedAndSaved()
{
    save();
    emit changed();
}

void WindowSettings::setAlwaysOnTop(bool on)
{
    options_.always_on_top = on;
    changedAndSaved();
}

void WindowSettings::askAutoSaveFolder(WindowOptions &options, WindowPrompts &prompts)
{
    // A folder that is not there yet (the default one before anything was saved) would
    // leave the chooser in the working folder: the home folder is where the user starts.
    const QString start = !options.auto_save_path.isEmpty() && QFileInfo(options.auto_save_path).isDir()
                              ? options.auto_save_path
                              : QDir::homePath();
    const QString folder = prompts.chooseFolder(QStringLiteral("选择自动保存目录"), start);
    if (!folder.isEmpty())
        options.auto_save_path = folder;
    else
        options.auto_save = false;
}

void WindowSettings::setAutoSave(bool on, WindowPrompts &prompts)
{
    options_.auto_save = on;
    if (on)
        askAutoSaveFolder(options_, prompts);
    changedAndSaved();
}

void WindowSettings::setAutoCopy(bool on)
{
    options_.auto_copy = on;
    changedAndSaved();
}

void WindowSettings::setCoordMode(bool on)
{
    options_.coord_mode = on;
    changedAndSaved();
}

void WindowSettings::setLayoutStrategy(const QString &key)
{
    options_.layout_mode = key != QLatin1String(kLayoutOffKey);
    options_.layout_strategy = key.toStdString();
    changedAndSaved();
}

void WindowSettings::setHotkeyOfRow(const QString &rowKey, const QString &text)
{
    options_.setHotkeyOfRow(rowKey, text);
    changedAndSaved();
}

void WindowSettings::replace(const WindowOptions &edited)
{
    options_ = edited;
    options_.first_run_done = true;
    changedAndSaved();
}

bool WindowSettings::applyLaunchOnStartup()
{
    return options_.launch_on_startup ? Autostart::enable(QCoreApplication::applicationFilePath())
                                      : Autostart::disable();
}

quint16 WindowSettings::httpPort() const
{
    return loadHttpPort(*store_);
}

void WindowSettings::storeHttpPort(quint16 port)
{
    saveHttpPort(*store_, port);
    store_->sync();
}

QJsonArray WindowSettings::apiProfiles() const
{
    return ApiProfiles::load(*store_);
}

void WindowSettings::storeApiProfiles(const QJsonArray &profiles)
{
    ApiProfiles::save(*store_, profiles);
    store_->sync();
}
