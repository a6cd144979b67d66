/*
 * Registers the global hotkeys the options name through GlobalHotkeys and records, per row, why
 * one did not take. registerAll first releases the old hotkeys, then registers text, table and
 * each extraction type in that order. It passes a map of combinations already taken in this pass
 * from one row to the next, so a clash between two rows names the earlier row. Presses from
 * GlobalHotkeys are forwarded as activated with their id.
 */
#include "mainwindow/options/HotkeyRegistry.h"

#include "features/DocumentExtractors.h"
#include "platform/GlobalHotkeys.h"
#include "settings/HotkeyText.h"
#include "settings/WindowOptions.h"

#include <cstdio>

namespace {

void printLine(FILE *stream, const QByteArray &line)
{
    // Each line is flushed at once, so it appears even when the stream is buffered.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// What stands in the way of a combination, by the error registration gave; empty for an
// error the user cannot act on (no display).
QString refusalReason(int error)
{
    // ErrorNoDisplay and any unlisted error give an empty reason, so registerOne records no
    // problem for them.
    switch (error) {
    case GlobalHotkeys::ErrorAccess:
        return QStringLiteral("已被其他程序占用");
    case GlobalHotkeys::ErrorReserved:
        return QStringLiteral("由系统保留（切换控制台）");
    case GlobalHotkeys::ErrorNoKey:
        return QStringLiteral("在当前键盘布局中没有对应的键");
    default:
        return QString();
    }
}

quint64 combination(quint32 modifiers, quint32 key)
{
    // Modifiers fill the high 32 bits and the key the low ones, so each pair gives one value:
    // modifiers 0x4 with key 0x41 give 0x0000000400000041.
    return (quint64(modifiers) << 32) | key;
}

}  // namespace

HotkeyRegistry::HotkeyRegistry(QObject *parent) : QObject(parent), hotkeys_(new GlobalHotkeys(this))
{
    connect(hotkeys_, &GlobalHotkeys::activated, this, &HotkeyRegistry::activated);
}

bool HotkeyRegistry::registerOne(const QString &rowKey, int id, const QString &text, const QString &name,
                                 QMap<quint64, QString> &taken)
{
    const QString hotkeyText = text.trimmed();
    // Text meaning "no hotkey" is not registered and records no problem.
    if (isNoHotkey(hotkeyText))
        return false;
    quint32 modifiers = 0;
    quint32 key = 0;
    if (!parseHotkey(hotkeyText, modifiers, key)) {
        printLine(stderr, "Failed to parse hotkey: " + hotkeyText.toLocal8Bit());
        problems_.insert(rowKey, QStringLiteral("不是有效的组合键"));
        return false;
    }
    int error = 0;
    if (!hotkeys_->registerHotkey(id, modifiers, key, &error)) {
        // Non-empty only when an earlier row took this combination in this pass. With an access
        // error, that row is named instead of another program, and the earlier row keeps the
        // combination.
        const QString owner = taken.value(combination(modifiers, key));
        const QString reason = error == GlobalHotkeys::ErrorAccess && !owner.isEmpty()
                                   ? QStringLiteral("已用于") + hotkeyRowTitle(owner)
                                   : refusalReason(error);
        if (!reason.isEmpty())
            problems_.insert(rowKey, reason);
        // The usual cause is another program holding the combination; the other causes are
        // named, so nobody goes looking for a program that is not there.
        QString note = QStringLiteral(" (可能被其他程序占用)");
        // Any other error, ErrorAccess included, keeps the default note about another program.
        if (error == GlobalHotkeys::ErrorNoDisplay)
            note = QStringLiteral(" (no X11 display)");
        else if (error == GlobalHotkeys::ErrorReserved)
            note = QStringLiteral(" (reserved by the X server)");
        else if (error == GlobalHotkeys::ErrorNoKey)
            note = QStringLiteral(" (no such key on this keyboard)");
        printLine(stderr, "RegisterHotKey failed for " + hotkeyText.toLocal8Bit() +
                              ", error=" + QByteArray::number(error) + note.toLocal8Bit());
        return false;
    }
    // Recorded only on success, so a row that failed never shows up as an owner.
    taken.insert(combination(modifiers, key), rowKey);
    printLine(stdout, name.toLocal8Bit() + " hotkey registered: " + hotkeyText.toLocal8Bit());
    return true;
}

void HotkeyRegistry::registerAll(const WindowOptions &options)
{
    // Old registrations go first, and reasons from the last pass are cleared, so each problem
    // describes only this pass.
    unregisterAll();
    problems_.clear();
    QMap<quint64, QString> taken;
    // Only the text and table outcomes are kept; extraction-type outcomes are not stored.
    textRegistered_ = registerOne(QStringLiteral("text"), kTextId, options.hotkey, QStringLiteral("Text OCR"), taken);
    tableRegistered_ =
        registerOne(QStringLiteral("table"), kTableId, options.table_hotkey, QStringLiteral("Table OCR"), taken);
    const QList<features::ExtractType> types = features::extractTypes();
    for (int i = 0; i < types.size(); ++i)
        registerOne(types[i].key, kFirstTypeId + i, options.extractHotkey(types[i].key), types[i].label, taken);
}

void HotkeyRegistry::unregisterAll()
{
    if (textRegistered_) {
        hotkeys_->unregisterHotkey(kTextId);
        textRegistered_ = false;
    }
    if (tableRegistered_) {
        hotkeys_->unregisterHotkey(kTableId);
        tableRegistered_ = false;
    }
    // Every extraction-type id is released whether it took or not, since no per-type flag exists.
    const int typeCount = features::extractTypes().size();
    for (int i = 0; i < typeCount; ++i)
        hotkeys_->unregisterHotkey(kFirstTypeId + i);
}

bool HotkeyRegistry::isRegistered(int id) const
{
    // Asks GlobalHotkeys directly rather than the text and table flags, so it answers for
    // extraction-type ids too.
    return hotkeys_->isRegistered(id);
}
