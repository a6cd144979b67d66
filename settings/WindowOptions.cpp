/*
 * Keeps the window's options in a QSettings store. One table pairs each key with a WindowOptions
 * member. Load, save and the one-time reset each walk that table with std::visit, so a setting
 * added there is loaded, saved and reset together. The per-type extraction hotkeys live in a map
 * with one store key per type from extractTypes. Loading also migrates the older id-card key,
 * applies the reset behind its marker and removes dropped keys, so it writes to the store as well
 * as reading it.
 */
#include "settings/WindowOptions.h"

#include "features/DocumentExtractors.h"

#include <QSettings>

#include <variant>

namespace {

// This is a linear search of extractTypes; an unknown type key gets the none text, so it reads as
// no hotkey.
QString defaultHotkeyOf(const QString &typeKey)
{
    for (const features::ExtractType &type : features::extractTypes())
        if (type.key == typeKey)
            return type.defaultHotkey;
    return QStringLiteral("无");
}

// While this key is missing or false, a load puts every Reset setting back to its default and then
// sets the key.
const char kResetMarker[] = "defaults_20260624_clean_ui_applied";
// The id-card hotkey's key in older versions (now "extract_hotkey_id_card").
const char kOlderIdCardKey[] = "id_card_hotkey";

// How a setting is kept across a restart.
enum class Kept {
    Always,
    Reset,    // the one-time reset of defaults (kResetMarker) puts it back to its default
    Fixed,    // read as its default whatever is stored (the window has one palette)
    Dropped,  // never carried over a restart: read as its default and removed from the store
};

// Every option that a save writes, besides the document types' hotkeys: its key, the member
// that holds it (whose initialiser in WindowOptions is its default; the member's type is the
// stored type) and how it is kept. Load, save and the reset walk this one table.
struct Setting {
    const char *key;
    // std::visit calls the generic lambdas with the concrete member pointer, so the stored and
    // take overloads are chosen by the member's type.
    std::variant<bool WindowOptions::*, QString WindowOptions::*, std::string WindowOptions::*> member;
    Kept kept = Kept::Always;
};

const Setting kSettings[] = {
    {"hotkey", &WindowOptions::hotkey},
    {"table_hotkey", &WindowOptions::table_hotkey},
    {"auto_save", &WindowOptions::auto_save, Kept::Reset},
    {"auto_save_path", &WindowOptions::auto_save_path},
    {"auto_copy", &WindowOptions::auto_copy, Kept::Reset},
    {"auto_save_date_folders", &WindowOptions::auto_save_date_folders, Kept::Reset},
    {"save_original_image", &WindowOptions::save_original_image, Kept::Reset},
    {"save_markdown", &WindowOptions::save_markdown, Kept::Reset},
    {"save_json", &WindowOptions::save_json, Kept::Reset},
    {"first_run_done", &WindowOptions::first_run_done, Kept::Reset},
    {"http_api_key", &WindowOptions::http_api_key},
    {"ocr_profile", &WindowOptions::ocr_profile},
    {"coord_mode", &WindowOptions::coord_mode, Kept::Dropped},
    {"layout_mode", &WindowOptions::layout_mode},
    {"layout_strategy", &WindowOptions::layout_strategy},
    {"always_on_top", &WindowOptions::always_on_top},
    {"launch_on_startup", &WindowOptions::launch_on_startup, Kept::Reset},
    {"theme_mode", &WindowOptions::theme_mode, Kept::Fixed},
    {"default_export_format", &WindowOptions::default_export_format},
    {"auto_sticker_after_screenshot", &WindowOptions::auto_sticker_after_screenshot, Kept::Reset},
    {"recognition_service_mode", &WindowOptions::recognition_service_mode, Kept::Reset},
    {"custom_api_name", &WindowOptions::custom_api_name},
    {"custom_api_key", &WindowOptions::custom_api_key},
    {"custom_api_base_url", &WindowOptions::custom_api_base_url},
    {"custom_api_model", &WindowOptions::custom_api_model},
    {"custom_api_image_mode", &WindowOptions::custom_api_image_mode},
};

// Booleans are stored as booleans, texts as texts (layout_strategy from its UTF-8 bytes).
QVariant stored(bool value)
{
    return value;
}
QVariant stored(const QString &value)
{
    return value;
}
QVariant stored(const std::string &value)
{
    return QString::fromStdString(value);
}
void take(const QVariant &value, bool &to)
{
    to = value.toBool();
}
void take(const QVariant &value, QString &to)
{
    to = value.toString();
}
void take(const QVariant &value, std::string &to)
{
    to = value.toString().toStdString();
}

}  // namespace

QString extractHotkeyKey(const QString &typeKey)
{
    return QStringLiteral("extract_hotkey_") + typeKey;
}

QString recognitionServiceKey(RecognitionService service)
{
    return service == RecognitionService::Custom ? QStringLiteral("custom") : QStringLiteral("local");
}

RecognitionService recognitionServiceOf(const QString &key)
{
    return key == QLatin1String("custom") ? RecognitionService::Custom : RecognitionService::Local;
}

QString WindowOptions::extractHotkey(const QString &typeKey) const
{
    const auto it = extractHotkeys.constFind(typeKey);
    // A map entry wins even when it holds the none text; only a type missing from the map falls
    // back to its default hotkey.
    return it != extractHotkeys.constEnd() ? it.value() : defaultHotkeyOf(typeKey);
}

void WindowOptions::setExtractHotkey(const QString &typeKey, const QString &text)
{
    const QString trimmed = text.trimmed();
    // A blank text is kept as the none text rather than left out. A missing entry would make
    // extractHotkey fall back to the type's default and bring a cleared hotkey back.
    const QString value = trimmed.isEmpty() ? QStringLiteral("无") : trimmed;
    extractHotkeys[typeKey] = value;
}

QList<QPair<QString, QString>> WindowOptions::hotkeyRows() const
{
    QList<QPair<QString, QString>> rows;
    rows << qMakePair(QStringLiteral("text"), hotkey);
    rows << qMakePair(QStringLiteral("table"), table_hotkey);
    for (const features::ExtractType &type : features::extractTypes())
        rows << qMakePair(type.key, extractHotkey(type.key));
    return rows;
}

QString WindowOptions::hotkeyOfRow(const QString &rowKey) const
{
    if (rowKey == QLatin1String("text"))
        return hotkey;
    if (rowKey == QLatin1String("table"))
        return table_hotkey;
    return extractHotkey(rowKey);
}

void WindowOptions::setHotkeyOfRow(const QString &rowKey, const QString &text)
{
    // The text and table rows take the text as given, untrimmed; only extraction rows go through
    // setExtractHotkey's handling of blanks.
    if (rowKey == QLatin1String("text"))
        hotkey = text;
    else if (rowKey == QLatin1String("table"))
        table_hotkey = text;
    else
        setExtractHotkey(rowKey, text);
}

QStringList textHotkeyChoices()
{
    return {QStringLiteral("ctrl+alt+s"), QStringLiteral("alt+q"), QStringLiteral("alt+e"),
            QStringLiteral("ctrl+shift+a"), QStringLiteral("无")};
}

QString hotkeyRowTitle(const QString &rowKey)
{
    if (rowKey == QLatin1String("text"))
        return QStringLiteral("文字识别");
    if (rowKey == QLatin1String("table"))
        return QStringLiteral("表格识别");
    for (const features::ExtractType &type : features::extractTypes()) {
        if (type.key == rowKey)
            return type.label + QStringLiteral("提取");
    }
    return rowKey;
}

WindowOptions loadWindowOptions(QSettings &s, LoadReport *report)
{
    // A default-constructed WindowOptions supplies each member's default, both as the fallback
    // when reading and as the value the reset writes.
    const WindowOptions defaults;
    WindowOptions o;
    bool replaced = false;
    for (const Setting &setting : kSettings) {
        const QString key = QLatin1String(setting.key);
        std::visit(
            [&](auto member) {
                switch (setting.kept) {
                case Kept::Always:
                case Kept::Reset:
                    // A stored value is converted to the member's type; a missing key yields the
                    // default through stored().
                    take(s.value(key, stored(defaults.*member)), o.*member);
                    break;
                case Kept::Fixed:
                    // o keeps its default and the stored value stays in place. replaced only
                    // records that the store held a different value, such as another theme_mode,
                    // for report->themeReplaced.
                    replaced = replaced || (s.contains(key) && s.value(key) != stored(defaults.*member));
                    break;
                case Kept::Dropped:
                    // The member keeps its default and the key is removed, so a value written by
                    // the last save lasts only until this load.
                    s.remove(key);
                    break;
                }
            },
            setting.member);
    }

    // The older single id-card key is read once into the per-type key, which it wins over
    // when it holds anything, and goes: the window no longer writes it.
    const QVariant older = s.value(QLatin1String(kOlderIdCardKey));
    o.extractHotkeys.clear();
    for (const features::ExtractType &type : features::extractTypes()) {
        QString value = s.value(extractHotkeyKey(type.key), type.defaultHotkey).toString();
        // The older key wins when it holds non-blank text. With id_card_hotkey set to 'alt+i', the
        // id_card hotkey is 'alt+i' whatever the per-type key holds.
        if (type.key == QLatin1String("id_card") && !older.toString().trimmed().isEmpty())
            value = older.toString();
        o.extractHotkeys.insert(type.key, value);
    }
    // Any stored older key, even a blank one, is migrated: the resolved id_card hotkey goes under
    // the per-type key and the older key is removed, so this happens once.
    if (older.isValid()) {
        s.setValue(extractHotkeyKey(QStringLiteral("id_card")), o.extractHotkey(QStringLiteral("id_card")));
        s.remove(QLatin1String(kOlderIdCardKey));
    }

    const bool resetDone = s.value(QLatin1String(kResetMarker), false).toBool();
    // Each Reset setting is overwritten in both o and the store with its default, undoing what the
    // first loop read. The marker written afterwards stops later loads from repeating this.
    if (!resetDone) {
        for (const Setting &setting : kSettings) {
            if (setting.kept != Kept::Reset)
                continue;
            std::visit(
                [&](auto member) {
                    o.*member = defaults.*member;
                    s.setValue(QLatin1String(setting.key), stored(o.*member));
                },
                setting.member);
        }
        s.setValue(QLatin1String(kResetMarker), true);
    }
    if (report) {
        report->resetApplied = !resetDone;
        report->themeReplaced = replaced;
    }
    // This is forced after the reset has written the stored default. The returned options always
    // say the first run is done, and the next save stores that.
    o.first_run_done = true;
    return o;
}

void saveWindowOptions(QSettings &s, const WindowOptions &o)
{
    // Every table setting is written from o, including Fixed and Dropped ones; a Dropped key
    // written here is removed again by the next load.
    for (const Setting &setting : kSettings)
        std::visit([&](auto member) { s.setValue(QLatin1String(setting.key), stored(o.*member)); }, setting.member);
    // Writing through extractHotkey stores a type missing from the map as its default hotkey.
    for (const features::ExtractType &type : features::extractTypes())
        s.setValue(extractHotkeyKey(type.key), o.extractHotkey(type.key));
}

quint16 loadHttpPort(QSettings &store)
{
    // Read whole before it is taken for a port: 70000 is no port, not 4464.
    bool number = false;
    // toUInt fails on text that is not a whole number, such as 'abc'. The value is range-checked
    // before narrowing, so 0, anything above 65535 and the two listed ports give kDefaultHttpPort.
    const uint port = store.value(QStringLiteral("http_port"), kDefaultHttpPort).toUInt(&number);
    if (!number || port == 0 || port > 65535 || port == 8080 || port == 52789)
        return kDefaultHttpPort;
    return static_cast<quint16>(port);
}

void saveHttpPort(QSettings &store, quint16 port)
{
    store.setValue(QStringLiteral("http_port"), port);
}
