#pragma once
#include "layout/LayoutStrategies.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <string>

class QSettings;

constexpr quint16 kDefaultHttpPort = 1616;

// The "layout_strategy" value of the layout menu's entry that switches layout off.
constexpr char kLayoutOffKey[] = "none";

// Which service recognises the window's pictures: the embedded engine or the custom AI
// service. The setting holds it as text.
enum class RecognitionService { Local, Custom };
// "local", "custom".
QString recognitionServiceKey(RecognitionService service);
// Only "custom", exactly, is the custom service; any other text is the local one.
RecognitionService recognitionServiceOf(const QString &key);

// Every persisted option of the windowed mode, each named after its settings key, with its
// default as initialiser (a new option is a member here and a row of the table of settings in
// WindowOptions.cpp). The window
// works on one instance; a background recognition takes a copy of what it needs, so
// changing options while it runs is safe.
struct WindowOptions {
    bool always_on_top = false;
    QString hotkey = QStringLiteral("ctrl+alt+s");
    QString table_hotkey = QStringLiteral("ctrl+alt+t");
    QMap<QString, QString> extractHotkeys;  // document type key -> hotkey text
    bool auto_save = false;
    QString auto_save_path;
    bool auto_copy = false;
    bool auto_save_date_folders = false;
    bool save_original_image = false;
    bool save_markdown = false;
    bool save_json = false;
    bool first_run_done = true;
    QString http_api_key;
    QString ocr_profile = QStringLiteral("mixed");
    bool coord_mode = false;
    bool layout_mode = false;
    // UTF-8, the form applyLayout takes: a key of the layout strategy table or kLayoutOffKey,
    // kept as read (a key this version does not know is written back unchanged).
    std::string layout_strategy = layoutStrategyKey(LayoutStrategy::MultiPara);
    bool launch_on_startup = false;
    QString theme_mode = QStringLiteral("gray");
    QString default_export_format = QStringLiteral("txt");
    bool auto_sticker_after_screenshot = false;
    // Kept as read, like layout_strategy; recognitionService() is what it selects.
    QString recognition_service_mode = recognitionServiceKey(RecognitionService::Local);
    QString custom_api_name = QStringLiteral("新服务");
    QString custom_api_key;
    QString custom_api_base_url;
    QString custom_api_model;
    QString custom_api_image_mode = QStringLiteral("auto");

    RecognitionService recognitionService() const { return recognitionServiceOf(recognition_service_mode); }

    // The hotkey of a document type: the map entry, else the type's default.
    QString extractHotkey(const QString &typeKey) const;
    // Stores a document type's hotkey trimmed, a blank one as "无".
    void setExtractHotkey(const QString &typeKey, const QString &text);

    // The hotkey rows the dialogs show: "text", "table", then each document type key, each
    // with its current text.
    QList<QPair<QString, QString>> hotkeyRows() const;
    QString hotkeyOfRow(const QString &rowKey) const;
    // Stores a row's hotkey: the text and table rows as given, a document type's through
    // setExtractHotkey.
    void setHotkeyOfRow(const QString &rowKey, const QString &text);
};

// What the settings dialog edits: a copy of the options, with the HTTP service's state and
// port and the custom service's profiles beside them (none is an option that every save
// writes).
struct SettingsValues {
    WindowOptions options;
    bool httpRunning = false;
    quint16 httpPort = kDefaultHttpPort;
    // The custom service's saved profiles.
    QJsonArray apiProfiles;
};

// The entries of the window's text hotkey choice; it shows the first until options load.
QStringList textHotkeyChoices();

// The title of a hotkey row: "文字识别", "表格识别", or the type's label + "提取".
QString hotkeyRowTitle(const QString &rowKey);

// What loading did besides filling the options.
struct LoadReport {
    bool resetApplied = false;   // the one-time reset of defaults ran on this load
    bool themeReplaced = false;  // the store holds a theme the window does not have
};

// Reads every option (missing keys give their defaults), runs the one-time reset of
// defaults when the store has not had it yet, and removes "coord_mode" from the store.
// The widgets are the caller's business.
WindowOptions loadWindowOptions(QSettings &store, LoadReport *report = nullptr);

// Writes every option that a save writes.
void saveWindowOptions(QSettings &store, const WindowOptions &options);

// The settings key of a document type's hotkey.
QString extractHotkeyKey(const QString &typeKey);

// The HTTP service's port, kept under "http_port" apart from the options that every save
// writes. A value that is no port (not a number from 1 to 65535) and the ports of older
// versions' defaults (8080, 52789) read as kDefaultHttpPort.
quint16 loadHttpPort(QSettings &store);
void saveHttpPort(QSettings &store, quint16 port);
