#include "settings/WindowOptions.h"

#include "features/DocumentTypes.h"

#include <QSettings>

namespace {

QString defaultHotkeyOf(const QString &typeKey)
{
    for (const features::ExtractType &type : features::extractTypes())
        if (type.key == typeKey)
            return type.defaultHotkey;
    return QStringLiteral("无");
}

const char kResetMarker[] = "defaults_20260624_clean_ui_applied";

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
    return it != extractHotkeys.constEnd() ? it.value() : defaultHotkeyOf(typeKey);
}

void WindowOptions::setExtractHotkey(const QString &typeKey, const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString value = trimmed.isEmpty() ? QStringLiteral("无") : trimmed;
    extractHotkeys[typeKey] = value;
    if (typeKey == QLatin1String("id_card"))
        id_card_hotkey = value;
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
    WindowOptions o;
    const auto text = [&s](const char *key, const QString &fallback) {
        return s.value(QLatin1String(key), fallback).toString();
    };
    const auto flag = [&s](const char *key, bool fallback) { return s.value(QLatin1String(key), fallback).toBool(); };

    o.hotkey = text("hotkey", o.hotkey);
    o.table_hotkey = text("table_hotkey", o.table_hotkey);
    o.id_card_hotkey = text("id_card_hotkey", o.id_card_hotkey);

    o.extractHotkeys.clear();
    for (const features::ExtractType &type : features::extractTypes()) {
        QString value = s.value(extractHotkeyKey(type.key), type.defaultHotkey).toString();
        // The older single id-card key wins over the per-type one when it holds anything.
        if (type.key == QLatin1String("id_card") && !o.id_card_hotkey.trimmed().isEmpty())
            value = o.id_card_hotkey;
        o.extractHotkeys.insert(type.key, value);
    }
    o.id_card_hotkey = o.extractHotkey(QStringLiteral("id_card"));

    o.auto_save = flag("auto_save", false);
    o.auto_save_path = text("auto_save_path", QString());
    o.auto_copy = flag("auto_copy", false);
    o.auto_save_date_folders = flag("auto_save_date_folders", false);
    o.save_original_image = flag("save_original_image", false);
    o.save_markdown = flag("save_markdown", false);
    o.save_json = flag("save_json", false);
    o.first_run_done = flag("first_run_done", true);
    o.http_api_key = text("http_api_key", QString());
    o.ocr_profile = text("ocr_profile", QStringLiteral("mixed"));
    o.coord_mode = false;  // never carried over a restart
    o.layout_mode = flag("layout_mode", false);
    o.layout_strategy =
        text("layout_strategy", QString::fromUtf8(layoutStrategyKey(LayoutStrategy::MultiPara))).toStdString();
    o.always_on_top = flag("always_on_top", false);
    o.launch_on_startup = flag("launch_on_startup", false);
    o.theme_mode = QStringLiteral("gray");  // the window has one palette
    const bool themeReplaced =
        s.contains(QStringLiteral("theme_mode")) && text("theme_mode", o.theme_mode) != o.theme_mode;
    o.default_export_format = text("default_export_format", QStringLiteral("txt"));
    o.auto_sticker_after_screenshot = flag("auto_sticker_after_screenshot", false);
    o.recognition_service_mode = text("recognition_service_mode", recognitionServiceKey(RecognitionService::Local));
    o.custom_api_name = text("custom_api_name", QStringLiteral("新服务"));
    o.custom_api_key = text("custom_api_key", QString());
    o.custom_api_base_url = text("custom_api_base_url", QString());
    o.custom_api_model = text("custom_api_model", QString());
    o.custom_api_image_mode = text("custom_api_image_mode", QStringLiteral("auto"));

    const bool resetDone = flag(kResetMarker, false);
    if (!resetDone) {
        o.auto_save = o.auto_copy = o.auto_save_date_folders = false;
        o.save_original_image = o.save_markdown = o.auto_sticker_after_screenshot = false;
        o.save_json = o.launch_on_startup = false;
        o.recognition_service_mode = recognitionServiceKey(RecognitionService::Local);
        o.first_run_done = true;
        s.setValue(QStringLiteral("auto_save"), false);
        s.setValue(QStringLiteral("auto_copy"), false);
        s.setValue(QStringLiteral("auto_sticker_after_screenshot"), false);
        s.setValue(QStringLiteral("auto_save_date_folders"), false);
        s.setValue(QStringLiteral("save_original_image"), false);
        s.setValue(QStringLiteral("save_markdown"), false);
        s.setValue(QStringLiteral("save_json"), false);
        s.setValue(QStringLiteral("launch_on_startup"), false);
        s.setValue(QStringLiteral("recognition_service_mode"), recognitionServiceKey(RecognitionService::Local));
        s.setValue(QStringLiteral("first_run_done"), true);
        s.setValue(QLatin1String(kResetMarker), true);
    }
    if (report) {
        report->resetApplied = !resetDone;
        report->themeReplaced = themeReplaced;
    }

    s.remove(QStringLiteral("coord_mode"));
    o.first_run_done = true;
    return o;
}

void saveWindowOptions(QSettings &s, const WindowOptions &o)
{
    s.setValue(QStringLiteral("hotkey"), o.hotkey);
    s.setValue(QStringLiteral("table_hotkey"), o.table_hotkey);
    s.setValue(QStringLiteral("id_card_hotkey"), o.id_card_hotkey);
    for (const features::ExtractType &type : features::extractTypes())
        s.setValue(extractHotkeyKey(type.key), o.extractHotkey(type.key));
    s.setValue(QStringLiteral("auto_save"), o.auto_save);
    s.setValue(QStringLiteral("auto_save_path"), o.auto_save_path);
    s.setValue(QStringLiteral("auto_copy"), o.auto_copy);
    s.setValue(QStringLiteral("auto_save_date_folders"), o.auto_save_date_folders);
    s.setValue(QStringLiteral("save_original_image"), o.save_original_image);
    s.setValue(QStringLiteral("save_markdown"), o.save_markdown);
    s.setValue(QStringLiteral("save_json"), o.save_json);
    s.setValue(QStringLiteral("first_run_done"), o.first_run_done);
    s.setValue(QStringLiteral("http_api_key"), o.http_api_key);
    s.setValue(QStringLiteral("ocr_profile"), o.ocr_profile);
    s.setValue(QStringLiteral("coord_mode"), o.coord_mode);
    s.setValue(QStringLiteral("layout_mode"), o.layout_mode);
    s.setValue(QStringLiteral("layout_strategy"), QString::fromStdString(o.layout_strategy));
    s.setValue(QStringLiteral("always_on_top"), o.always_on_top);
    s.setValue(QStringLiteral("launch_on_startup"), o.launch_on_startup);
    s.setValue(QStringLiteral("theme_mode"), o.theme_mode);
    s.setValue(QStringLiteral("default_export_format"), o.default_export_format);
    s.setValue(QStringLiteral("auto_sticker_after_screenshot"), o.auto_sticker_after_screenshot);
    s.setValue(QStringLiteral("recognition_service_mode"), o.recognition_service_mode);
    s.setValue(QStringLiteral("custom_api_name"), o.custom_api_name);
    s.setValue(QStringLiteral("custom_api_key"), o.custom_api_key);
    s.setValue(QStringLiteral("custom_api_base_url"), o.custom_api_base_url);
    s.setValue(QStringLiteral("custom_api_model"), o.custom_api_model);
    s.setValue(QStringLiteral("custom_api_image_mode"), o.custom_api_image_mode);
}

quint16 loadHttpPort(QSettings &store)
{
    // Read whole before it is taken for a port: 70000 is no port, not 4464.
    bool number = false;
    const uint port = store.value(QStringLiteral("http_port"), kDefaultHttpPort).toUInt(&number);
    if (!number || port == 0 || port > 65535 || port == 8080 || port == 52789)
        return kDefaultHttpPort;
    return static_cast<quint16>(port);
}

void saveHttpPort(QSettings &store, quint16 port)
{
    store.setValue(QStringLiteral("http_port"), port);
}
