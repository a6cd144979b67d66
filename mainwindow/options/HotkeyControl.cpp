/*
 * Keeps the hotkey registry in step with the options and relays what it reports. registerAll has
 * to run once before option changes have any effect; after that, each change to the hotkey rows
 * registers everything again. Presses come from the registry as ids and are turned into one of
 * three signals.
 */
#include "mainwindow/options/HotkeyControl.h"

#include "features/DocumentExtractors.h"
#include "mainwindow/options/HotkeyRegistry.h"
#include "mainwindow/options/WindowSettings.h"

#include <QStringList>

HotkeyControl::HotkeyControl(const WindowSettings &settings, QObject *parent)
    : QObject(parent), settings_(settings), registry_(new HotkeyRegistry(this))
{
    connect(registry_, &HotkeyRegistry::activated, this, &HotkeyControl::onActivated);
    connect(&settings, &WindowSettings::changed, this, &HotkeyControl::onOptionsChanged);
}

void HotkeyControl::registerAll()
{
    const WindowOptions &options = settings_.options();
    registry_->registerAll(options);
    // Kept so that onOptionsChanged can tell whether a hotkey row actually changed.
    registeredRows_ = options.hotkeyRows();
    everRegistered_ = true;
    // Each hotkey that did not take is announced once; the hint keeps marking it.
    QStringList fresh;
    for (const auto &row : registeredRows_) {
        const QString reason = registry_->problem(row.first);
        if (reason.isEmpty())
            continue;
        // The line joins row title, combination and reason, so a row whose combination or reason
        // changes gives a new line and is announced again.
        const QString line = QStringLiteral("%1 %2 %3").arg(hotkeyRowTitle(row.first), row.second.trimmed(), reason);
        if (!announced_.contains(line)) {
            announced_.insert(line);
            fresh << line;
        }
    }
    // Emitted on every registration, even when every hotkey took, and always before failuresFound.
    emit registered();
    if (!fresh.isEmpty())
        emit failuresFound(QStringLiteral("快捷键未生效：") + fresh.join(QStringLiteral("；")));
}

void HotkeyControl::unregisterAll()
{
    registry_->unregisterAll();
}

void HotkeyControl::onOptionsChanged()
{
    // Registered anew as a whole, and only when a hotkey changed; before the first
    // registration (at start) there is nothing to renew.
    if (everRegistered_ && settings_.options().hotkeyRows() != registeredRows_)
        registerAll();
}

void HotkeyControl::onActivated(int id)
{
    if (id == HotkeyRegistry::kTextId) {
        emit textCaptureAsked();
        return;
    }
    if (id == HotkeyRegistry::kTableId) {
        emit tableCaptureAsked();
        return;
    }
    const QList<features::ExtractType> types = features::extractTypes();
    // Ids from kFirstTypeId on map by position to extractTypes(); an id outside that list emits
    // nothing.
    const int i = id - HotkeyRegistry::kFirstTypeId;
    if (i >= 0 && i < types.size())
        emit extractionCaptureAsked(types[i].key);
}
