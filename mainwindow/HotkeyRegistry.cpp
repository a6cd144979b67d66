/*
 * Registers the window's global hotkeys through GlobalHotkeys and forwards its activated signal.
 * registerAll clears the earlier set and then registers the text hotkey, the table hotkey and one
 * hotkey per extract type, logging each outcome to stdout or stderr. conflict checks a proposed
 * combination against the other rows and against the system before it is accepted.
 */
#include "mainwindow/HotkeyRegistry.h"

#include "features/DocumentTypes.h"
#include "platform/GlobalHotkeys.h"
#include "settings/HotkeyText.h"
#include "settings/WindowOptions.h"

#include <cstdio>

namespace {

void printLine(FILE *stream, const QByteArray &line)
{
    // The stream is flushed after every line, so each message appears at once even when the stream
    // is redirected.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

HotkeyRegistry::HotkeyRegistry(QObject *parent)
    : QObject(parent), hotkeys(new GlobalHotkeys(this))
{
    connect(hotkeys, &GlobalHotkeys::activated, this, &HotkeyRegistry::activated);
}

bool HotkeyRegistry::registerOne(int id, const QString &text, const QString &name)
{
    const QString hotkeyText = text.trimmed();
    // Text that means "no hotkey" fails quietly; only unparsable text or a refused registration is
    // logged.
    if (isNoHotkey(hotkeyText))
        return false;
    quint32 modifiers = 0;
    quint32 key = 0;
    if (!parseHotkey(hotkeyText, modifiers, key)) {
        printLine(stderr, "Failed to parse hotkey: " + hotkeyText.toLocal8Bit());
        return false;
    }
    int error = 0;
    if (!hotkeys->registerHotkey(id, modifiers, key, &error)) {
        // The usual cause is another program holding the combination; the other causes are
        // named, so nobody goes looking for a program that is not there.
        QString note = QStringLiteral(" (可能被其他程序占用)");
        // Known error codes replace the default "taken by another program" note with their real
        // cause.
        if (error == GlobalHotkeys::ErrorNoDisplay)
            note = QStringLiteral(" (no X11 display)");
        else if (error == GlobalHotkeys::ErrorReserved)
            note = QStringLiteral(" (reserved by the X server)");
        else if (error == GlobalHotkeys::ErrorNoKey)
            note = QStringLiteral(" (no such key on this keyboard)");
        printLine(stderr, "RegisterHotKey failed for " + hotkeyText.toLocal8Bit() + ", error="
                              + QByteArray::number(error) + note.toLocal8Bit());
        return false;
    }
    printLine(stdout, name.toLocal8Bit() + " hotkey registered: " + hotkeyText.toLocal8Bit());
    return true;
}

void HotkeyRegistry::registerAll(const WindowOptions &options)
{
    // Clearing first lets registerAll run again after the options change without the old ids still
    // being held.
    unregisterAll();
    // Only the text and table results are remembered. The extract-type ids are unregistered in
    // unregisterAll regardless of whether they registered.
    textRegistered_ = registerOne(kTextId, options.hotkey, QStringLiteral("Text OCR"));
    tableRegistered_ = registerOne(kTableId, options.table_hotkey, QStringLiteral("Table OCR"));
    const QList<features::ExtractType> types = features::extractTypes();
    // Ids follow the position in extractTypes(): the third type gets kFirstTypeId + 2.
    for (int i = 0; i < types.size(); ++i)
        registerOne(kFirstTypeId + i, options.extractHotkey(types[i].key), types[i].label);
}

void HotkeyRegistry::unregisterAll()
{
    if (textRegistered_) {
        hotkeys->unregisterHotkey(kTextId);
        textRegistered_ = false;
    }
    if (tableRegistered_) {
        hotkeys->unregisterHotkey(kTableId);
        tableRegistered_ = false;
    }
    // Uses the current number of extract types, so it covers the same ids registerAll gave out
    // while that list is unchanged.
    const int typeCount = features::extractTypes().size();
    for (int i = 0; i < typeCount; ++i)
        hotkeys->unregisterHotkey(kFirstTypeId + i);
}

bool HotkeyRegistry::isRegistered(int id) const
{
    // Asks GlobalHotkeys itself rather than the remembered flags, so extract-type ids can be
    // checked too.
    return hotkeys->isRegistered(id);
}

QString HotkeyRegistry::conflict(const QString &rowKey, const QString &text,
                                 const QMap<QString, QString> &assigned) const
{
    quint32 modifiers = 0;
    quint32 key = 0;
    // Text that does not parse reports no conflict (an empty string).
    if (!parseHotkey(text, modifiers, key))
        return QString();
    for (auto it = assigned.constBegin(); it != assigned.constEnd(); ++it) {
        quint32 otherModifiers = 0;
        quint32 otherKey = 0;
        // Combinations are compared after parsing, so two spellings of the same keys clash. The
        // row being edited is skipped, and the first clashing row in the map's key order is named.
        if (it.key() != rowKey && parseHotkey(it.value().trimmed(), otherModifiers, otherKey)
            && otherModifiers == modifiers && otherKey == key)
            return QStringLiteral("%1 已用于%2，请换一个组合键").arg(text, hotkeyRowTitle(it.key()));
    }
    // A combination one of our own rows holds right now is free for this one: the rows are
    // registered anew as a whole when the change is applied.
    switch (hotkeys->probe(modifiers, key)) {
    case GlobalHotkeys::ErrorAccess:
        return QStringLiteral("%1 已被其他程序占用，请换一个组合键").arg(text);
    case GlobalHotkeys::ErrorReserved:
        return QStringLiteral("%1 由系统保留（切换控制台），请换一个组合键").arg(text);
    case GlobalHotkeys::ErrorNoKey:
        return QStringLiteral("%1 在当前键盘布局中没有对应的键").arg(text);
    default:
        // No display to ask (or an answer nobody can act on): registration reports it.
        return QString();
    }
}
