/*
 * Builds the four-tab settings dialog over an editable copy of the given Values. The general,
 * service and HTTP pages are widgets seeded from that copy and read back only by values(). Hotkey
 * and API-profile changes, by contrast, go into the copy at once and are announced through
 * hotkeyEdited and profilesEdited. The connection test runs through the injected runner and shares
 * a TestRun with it. Its completion reaches the dialog only through a QPointer, and the destructor
 * cancels a running test and waits for it. testConnection and chooseFolder are function members
 * set to real implementations in the constructor.
 */
#include "dialogs/SettingsDialog.h"

#include "dialogs/DialogStyle.h"
#include "dialogs/HotkeyRows.h"
#include "features/AutoSave.h"
#include "features/DocumentTypes.h"
#include "settings/HotkeyText.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QPointer>

#include <condition_variable>
#include <mutex>

namespace {

QFormLayout *newForm(QWidget *page)
{
    auto *form = new QFormLayout(page);
    // Every page's labels sit right-aligned and vertically centred against their fields.
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return form;
}

// Each pair is (shown text, stored key); the key goes in as item data. For example, ("Markdown",
// "md") shows "Markdown" and stores "md".
QComboBox *newCombo(QWidget *parent, const QList<QPair<QString, QString>> &items, const QString &current)
{
    auto *combo = new QComboBox(parent);
    for (const auto &item : items)
        combo->addItem(item.first, item.second);
    // Item data are compared exactly; a value that matches nothing shows the first item.
    const int index = combo->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index >= 0 ? index : 0);
    return combo;
}

QString currentData(const QComboBox *combo)
{
    // The key of the shown item. A combo with no items gives an empty string.
    return combo->currentData().toString();
}

}  // namespace

// The connection test, shared by the dialog and the work that runs it: the dialog may cancel
// it, and waits for it to end before the dialog goes.
struct SettingsDialog::TestRun {
    // Atomic because the worker reads it while the GUI thread sets it, without taking the mutex.
    std::atomic<bool> cancel{false};
    // Guards done, text and error, which the worker writes and the GUI thread reads.
    std::mutex mutex;
    std::condition_variable ended;
    // Set to true only by the worker, after text and error are stored. The destructor's wait ends
    // on it.
    bool done = false;
    QString text;
    QString error;
};

// edited starts as a full copy of values; the pages are seeded from it, and values() builds on it.
SettingsDialog::SettingsDialog(const Values &values, WorkRunner runner, QWidget *parent)
    : QDialog(parent), edited(values), runWork(std::move(runner))
{
    // The default tester calls the AI service with default limits and passes the cancel flag
    // through, so a cancel can reach the request in progress.
    testConnection = [](const AiServiceClient::Settings &settings, const QByteArray &png, QString *error,
                        const std::atomic<bool> *cancel) {
        return AiServiceClient::recognize(settings, png, error, AiServiceClient::Limits(), cancel);
    };
    // The default opens a directory chooser that lists folders only. It returns an empty string
    // when the user cancels.
    chooseFolder = [](QWidget *parent, const QString &caption, const QString &start) {
        return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
    };

    setWindowTitle(QStringLiteral("设置中心"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setStyleSheet(dialogStyleSheet());
    resize(620, 470);

    auto *layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("settingsTabs"));
    auto *general = new QWidget;
    auto *service = new QWidget;
    auto *http = new QWidget;
    auto *hotkeys = new QWidget;
    tabs->addTab(general, QStringLiteral("常规"));
    tabs->addTab(service, QStringLiteral("识别服务"));
    tabs->addTab(http, QStringLiteral("HTTP 服务"));
    tabs->addTab(hotkeys, QStringLiteral("热键设置"));

    // Each build reads edited and fills member pointers. Tab order comes from the addTab calls
    // above, not from the order of these calls.
    buildHotkeyPage(hotkeys);
    buildGeneralPage(general);
    buildServicePage(service);
    buildHttpPage(http);
    // Sets the initial visibility of the custom-API rows from the starting service mode. Later
    // changes come through serviceCombo's signal.
    updateCustomApiFieldsVisible();
    layout->addWidget(tabs);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确认"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog always opens on the first tab.
    tabs->setCurrentIndex(0);
}

SettingsDialog::~SettingsDialog()
{
    // testRun is null once onConnectionTestFinished has run, so only a test still in flight is
    // waited for. The wait lasts until the tester returns; it reacts to cancel only as far as the
    // tester checks the flag.
    if (testRun) {
        testRun->cancel.store(true);
        std::unique_lock<std::mutex> lock(testRun->mutex);
        testRun->ended.wait(lock, [run = testRun.get()] { return run->done; });
    }
}

// ---------------------------------------------------------------------------------------
// Pages

void SettingsDialog::buildGeneralPage(QWidget *page)
{
    // Seeds every control from edited.options; nothing on this page writes back until values().
    const WindowOptions &o = edited.options;
    QFormLayout *form = newForm(page);
    // Each checkbox gets an object name, so it can be found with findChild.
    const auto check = [page](const QString &text, bool on, const char *name) {
        auto *box = new QCheckBox(text, page);
        box->setObjectName(QLatin1String(name));
        box->setChecked(on);
        return box;
    };
    autoSaveBox = check(QStringLiteral("自动保存识别结果"), o.auto_save, "autoSaveBox");
    autoCopyBox = check(QStringLiteral("识别后自动复制"), o.auto_copy, "autoCopyBox");
    autoStickerBox = check(QStringLiteral("截图后自动贴图"), o.auto_sticker_after_screenshot, "autoStickerBox");
    launchBox = check(QStringLiteral("开机自动启动"), o.launch_on_startup, "launchBox");
    dateFoldersBox = check(QStringLiteral("按日期建立文件夹"), o.auto_save_date_folders, "dateFoldersBox");
    saveImageBox = check(QStringLiteral("同时保存原图"), o.save_original_image, "saveImageBox");
    saveMarkdownBox = check(QStringLiteral("同时保存 Markdown"), o.save_markdown, "saveMarkdownBox");
    saveJsonBox = check(QStringLiteral("保存历史索引 JSON"), o.save_json, "saveJsonBox");

    auto *dirRow = new QWidget(page);
    auto *dirLayout = new QHBoxLayout(dirRow);
    dirLayout->setContentsMargins(0, 0, 0, 0);
    // The field shows autoSaveRoot of the stored path rather than the path itself. values() stores
    // the field's text, trimmed and with native separators turned into '/'.
    saveDirEdit = new QLineEdit(features::autoSaveRoot(o.auto_save_path), dirRow);
    saveDirEdit->setObjectName(QStringLiteral("saveDirEdit"));
    auto *choose = new QPushButton(QStringLiteral("选择"), dirRow);
    // The button goes through the replaceable chooseFolder member.
    connect(choose, &QPushButton::clicked, this, &SettingsDialog::chooseSaveFolder);
    dirLayout->addWidget(saveDirEdit, 1);
    dirLayout->addWidget(choose);

    // The export reads this option, so the user gets to see and set it.
    exportFormatCombo = newCombo(page,
                                 {{QStringLiteral("TXT 文本"), QStringLiteral("txt")},
                                  {QStringLiteral("Excel 表格"), QStringLiteral("xlsx")},
                                  {QStringLiteral("Word 表格"), QStringLiteral("docx")},
                                  {QStringLiteral("Markdown"), QStringLiteral("md")},
                                  {QStringLiteral("CSV / Excel"), QStringLiteral("csv")},
                                  {QStringLiteral("JSON"), QStringLiteral("json")}},
                                 o.default_export_format);
    exportFormatCombo->setObjectName(QStringLiteral("exportFormatCombo"));

    // A row with an empty label puts the checkbox in the field column, in line with the labelled
    // fields.
    form->addRow(QString(), autoSaveBox);
    form->addRow(QString(), autoCopyBox);
    form->addRow(QString(), autoStickerBox);
    form->addRow(QStringLiteral("保存目录"), dirRow);
    form->addRow(QString(), launchBox);
    form->addRow(QString(), dateFoldersBox);
    form->addRow(QString(), saveImageBox);
    form->addRow(QString(), saveMarkdownBox);
    form->addRow(QString(), saveJsonBox);
    form->addRow(QStringLiteral("默认导出格式"), exportFormatCombo);
}

void SettingsDialog::buildServicePage(QWidget *page)
{
    const WindowOptions &o = edited.options;
    QFormLayout *form = newForm(page);

    // Stored keys such as "zh" or "number"; a stored value that matches no key shows "中英混合".
    profileModeCombo = newCombo(page,
                                {{QStringLiteral("中英混合"), QStringLiteral("mixed")},
                                 {QStringLiteral("中文优先"), QStringLiteral("zh")},
                                 {QStringLiteral("英文优先"), QStringLiteral("en")},
                                 {QStringLiteral("数字/票据"), QStringLiteral("number")}},
                                o.ocr_profile);
    profileModeCombo->setObjectName(QStringLiteral("ocrProfileCombo"));
    // Item data come from recognitionServiceKey, and updateCustomApiFieldsVisible turns them back
    // with recognitionServiceOf.
    serviceCombo = newCombo(
        page,
        {{QStringLiteral("仅本地服务（离线，仅支持OCR）"), recognitionServiceKey(RecognitionService::Local)},
         {QStringLiteral("自定义 AI 服务（使用自己的 API Key）"), recognitionServiceKey(RecognitionService::Custom)}},
        o.recognition_service_mode);
    serviceCombo->setObjectName(QStringLiteral("serviceCombo"));

    auto *profileRow = new QWidget(page);
    auto *profileLayout = new QHBoxLayout(profileRow);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    profileLayout->setSpacing(6);
    apiProfileCombo = new QComboBox(profileRow);
    apiProfileCombo->setObjectName(QStringLiteral("apiProfileCombo"));
    auto *loadButton = new QPushButton(QStringLiteral("载入"), profileRow);
    auto *saveButton = new QPushButton(QStringLiteral("保存"), profileRow);
    auto *deleteButton = new QPushButton(QStringLiteral("删除"), profileRow);
    loadButton->setObjectName(QStringLiteral("profileLoadButton"));
    saveButton->setObjectName(QStringLiteral("profileSaveButton"));
    deleteButton->setObjectName(QStringLiteral("profileDeleteButton"));
    profileLayout->addWidget(apiProfileCombo, 1);
    profileLayout->addWidget(loadButton);
    profileLayout->addWidget(saveButton);
    profileLayout->addWidget(deleteButton);

    apiNameEdit = new QLineEdit(o.custom_api_name, page);
    apiNameEdit->setObjectName(QStringLiteral("apiNameEdit"));
    apiKeyEdit = new QLineEdit(o.custom_api_key, page);
    apiKeyEdit->setObjectName(QStringLiteral("apiKeyEdit"));
    // Always masked, unlike the HTTP key, which shows while being edited.
    apiKeyEdit->setEchoMode(QLineEdit::Password);
    apiKeyEdit->setPlaceholderText(QStringLiteral("请输入 API Key"));
    apiBaseEdit = new QLineEdit(o.custom_api_base_url, page);
    apiBaseEdit->setObjectName(QStringLiteral("apiBaseEdit"));
    apiBaseEdit->setPlaceholderText(QStringLiteral("如: https://api.openai.com/v1"));
    apiModelEdit = new QLineEdit(o.custom_api_model, page);
    apiModelEdit->setObjectName(QStringLiteral("apiModelEdit"));
    apiModelEdit->setPlaceholderText(QStringLiteral("请输入支持图片输入的模型，如: gpt-4o-mini"));
    imageModeCombo = newCombo(page,
                              {{QStringLiteral("自动判断（根据模型名称）"), QStringLiteral("auto")},
                               {QStringLiteral("支持图片识别（直接发送图片）"), QStringLiteral("image")},
                               {QStringLiteral("仅支持文本（先本地 OCR）"), QStringLiteral("text")}},
                              o.custom_api_image_mode);
    imageModeCombo->setObjectName(QStringLiteral("imageModeCombo"));
    testButton = new QPushButton(QStringLiteral("测试连接"), page);
    testButton->setObjectName(QStringLiteral("testConnectionButton"));

    // Fills the profile list from edited.apiProfiles and selects the first entry, before the
    // buttons are wired.
    refreshProfileCombo();
    connect(loadButton, &QPushButton::clicked, this, &SettingsDialog::loadSelectedProfile);
    connect(saveButton, &QPushButton::clicked, this, &SettingsDialog::saveCurrentProfile);
    connect(deleteButton, &QPushButton::clicked, this, &SettingsDialog::deleteSelectedProfile);
    // Shows or hides the custom-API rows each time the service choice changes.
    connect(serviceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::updateCustomApiFieldsVisible);
    connect(testButton, &QPushButton::clicked, this, &SettingsDialog::testCustomApiConnection);

    form->addRow(QStringLiteral("识别模式"), profileModeCombo);
    form->addRow(QStringLiteral("识别服务"), serviceCombo);
    // A labelled row registers both its label and its field in customWidgets, so they hide
    // together. An unlabelled row, such as the test button's, registers only the field.
    const auto customRow = [this, form, page](const QString &label, QWidget *field) {
        QLabel *labelWidget = label.isEmpty() ? nullptr : new QLabel(label, page);
        if (labelWidget) {
            form->addRow(labelWidget, field);
            customWidgets << labelWidget;
        } else {
            form->addRow(QString(), field);
        }
        customWidgets << field;
    };
    customRow(QStringLiteral("API 配置"), profileRow);
    customRow(QStringLiteral("服务名称"), apiNameEdit);
    customRow(QStringLiteral("API Key"), apiKeyEdit);
    customRow(QStringLiteral("Base URL"), apiBaseEdit);
    customRow(QStringLiteral("Model"), apiModelEdit);
    customRow(QStringLiteral("图片处理能力"), imageModeCombo);
    customRow(QString(), testButton);
}

void SettingsDialog::buildHttpPage(QWidget *page)
{
    QFormLayout *form = newForm(page);
    httpEnableBox = new QCheckBox(QStringLiteral("开启 HTTP 服务"), page);
    httpEnableBox->setObjectName(QStringLiteral("httpEnableBox"));
    // Seeded from edited.httpRunning and edited.httpPort rather than from options. values() writes
    // them back there.
    httpEnableBox->setChecked(edited.httpRunning);
    httpPortSpin = new QSpinBox(page);
    httpPortSpin->setObjectName(QStringLiteral("httpPortSpin"));
    // Keeps every value within quint16 for the cast in values().
    httpPortSpin->setRange(1, 65535);
    httpPortSpin->setValue(edited.httpPort);
    httpKeyEdit = new QLineEdit(edited.options.http_api_key, page);
    httpKeyEdit->setObjectName(QStringLiteral("httpKeyEdit"));
    // A key is a secret: readable while it is being typed, masked otherwise.
    httpKeyEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    httpKeyEdit->setPlaceholderText(QStringLiteral("留空表示不启用密钥"));
    auto *note = new QLabel(QStringLiteral("HTTP 密钥启用后，请求需要带 X-Api-Key 请求头或 ?token=密钥。"
                                           "CSV 可直接用 Excel/WPS 打开。"),
                            page);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#555;"));
    form->addRow(QString(), httpEnableBox);
    form->addRow(QStringLiteral("HTTP 端口"), httpPortSpin);
    form->addRow(QStringLiteral("HTTP 密钥"), httpKeyEdit);
    form->addRow(QString(), note);
}

void SettingsDialog::buildHotkeyPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    auto *hint = new QLabel(QStringLiteral("设置后立即生效；清空后该功能不响应全局热键。"), page);
    hint->setStyleSheet(QStringLiteral("color:#555;font-size:12px;"));
    layout->addWidget(hint);
    hotkeyGrid = new QGridLayout;
    hotkeyGrid->setHorizontalSpacing(10);
    hotkeyGrid->setVerticalSpacing(8);
    // All four grid columns get equal stretch.
    for (int c = 0; c < 4; ++c)
        hotkeyGrid->setColumnStretch(c, 1);
    layout->addLayout(hotkeyGrid);
    // Adds one row per entry of hotkeyRows(), in that order, each pairing a row key with its
    // current text.
    for (const auto &row : edited.options.hotkeyRows())
        addHotkeyRow(row.first, hotkeyRowTitle(row.first), row.second);
    layout->addStretch();
}

// ---------------------------------------------------------------------------------------
// Hotkeys: each change applied at once by the opener

void SettingsDialog::addHotkeyRow(const QString &key, const QString &displayName, const QString &current)
{
    // The shared helper creates the row's widgets in the grid. Only the value label is kept, by
    // key. A repeated key replaces the earlier label in the map.
    const HotkeyRow row = ::addHotkeyRow(hotkeyGrid, hotkeyGrid->parentWidget(), key, current);
    hotkeyValueLabels.insert(key, row.value);
    // Captures key and display name by value, so each button acts on its own row.
    connect(row.set, &QPushButton::clicked, this, [this, key, displayName] { setHotkeyFromCapture(key, displayName); });
    connect(row.clear, &QPushButton::clicked, this, [this, key] { clearHotkey(key); });
}

void SettingsDialog::updateHotkeyLabel(const QString &key, const QString &text)
{
    // A key with no row is ignored. The label shows hotkeyDisplayText of the text, not the raw
    // text.
    if (QLabel *label = hotkeyValueLabels.value(key))
        label->setText(hotkeyDisplayText(text));
}

QString SettingsDialog::hotkeyLabelText(const QString &key) const
{
    const QLabel *label = hotkeyValueLabels.value(key);
    // An empty string when the key has no row.
    return label ? label->text() : QString();
}

void SettingsDialog::setHotkeyFromCapture(const QString &key, const QString &displayName)
{
    const QString text = captureRowHotkey(this, displayName);
    // An empty capture changes nothing.
    if (!text.isEmpty())
        storeHotkey(key, text);
}

void SettingsDialog::storeHotkey(const QString &key, const QString &text)
{
    // If acceptRowHotkey refuses, the options, the label and the signal are all left out.
    // Otherwise the options change first, so listeners that read them see the new value.
    if (!acceptRowHotkey(text, this))
        return;
    edited.options.setHotkeyOfRow(key, text);
    updateHotkeyLabel(key, text);
    emit hotkeyEdited(key, text);
}

void SettingsDialog::clearHotkey(const QString &key)
{
    // "无" is stored through the same setter as any combination. Clearing skips the acceptance
    // check.
    const QString none = QStringLiteral("无");
    edited.options.setHotkeyOfRow(key, none);
    updateHotkeyLabel(key, none);
    emit hotkeyEdited(key, none);
}

// ---------------------------------------------------------------------------------------
// Custom service: profiles and connection test

QJsonArray SettingsDialog::loadApiProfiles() const
{
    // The profiles live in edited. They start as the copy passed in and change with each save or
    // delete.
    return edited.apiProfiles;
}

void SettingsDialog::saveApiProfiles(const QJsonArray &list)
{
    edited.apiProfiles = list;
    // Emitted on every save or delete, independent of whether the dialog is later accepted.
    emit profilesEdited(list);
}

void SettingsDialog::refreshProfileCombo()
{
    apiProfileCombo->clear();
    for (const ApiProfiles::Listed &profile : ApiProfiles::listed(loadApiProfiles()))
        apiProfileCombo->addItem(profile.name, profile.object);
    if (apiProfileCombo->count() == 0)
        apiProfileCombo->addItem(QStringLiteral("暂无已保存配置"), QJsonObject());
    // The selection always returns to the first entry after a refresh.
    apiProfileCombo->setCurrentIndex(0);
}

ApiProfile SettingsDialog::profileFromFields() const
{
    return ApiProfiles::fromFields(apiNameEdit->text(), apiKeyEdit->text(), apiBaseEdit->text(), apiModelEdit->text(),
                                   currentData(imageModeCombo));
}

void SettingsDialog::loadSelectedProfile()
{
    const QJsonObject object = apiProfileCombo->currentData().toJsonObject();
    // The placeholder's data converts to an empty object and stops here.
    if (object.isEmpty())
        return;
    const ApiProfile profile = ApiProfile::fromJson(object);
    apiNameEdit->setText(profile.name);
    apiKeyEdit->setText(profile.key);
    apiBaseEdit->setText(profile.base);
    apiModelEdit->setText(profile.model);
    const int index =
        imageModeCombo->findData(profile.imageMode, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An image mode that matches no item falls back to the first, "auto".
    imageModeCombo->setCurrentIndex(index >= 0 ? index : 0);
}

void SettingsDialog::saveCurrentProfile()
{
    const ApiProfile profile = profileFromFields();
    // Trimmed to find the saved entry in the refreshed list. If the listed name differs, the combo
    // stays on its first entry.
    const QString name = profile.name.trimmed();
    saveApiProfiles(ApiProfiles::upsert(loadApiProfiles(), profile));
    refreshProfileCombo();
    const int index = apiProfileCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        apiProfileCombo->setCurrentIndex(index);
    // Shown after every save.
    QMessageBox::information(this, QStringLiteral("API 配置"), QStringLiteral("已保存当前 API 配置。"),
                             QMessageBox::Ok);
}

void SettingsDialog::deleteSelectedProfile()
{
    // Deletion goes by the shown name, so it acts on the profile listed under that text.
    const QString name = apiProfileCombo->currentText();
    if (apiProfileCombo->currentData().toJsonObject().isEmpty())
        return;
    const auto answer = QMessageBox::question(this, QStringLiteral("API 配置"),
                                              QStringLiteral("确认删除配置“") + name + QStringLiteral("”？"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    saveApiProfiles(ApiProfiles::remove(loadApiProfiles(), name));
    refreshProfileCombo();
}

void SettingsDialog::updateCustomApiFieldsVisible()
{
    // Uses the shown service item, not the stored option, so unsaved choices take effect at once.
    const bool custom = recognitionServiceOf(currentData(serviceCombo)) == RecognitionService::Custom;
    for (QWidget *widget : customWidgets)
        widget->setVisible(custom);
}

QByteArray SettingsDialog::testImagePng()
{
    // A 260×80 white image with "OCR TEST 123" centred in bold 28-pixel black text, encoded as PNG
    // bytes for the tester to send.
    QImage image(260, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(28);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("OCR TEST 123"));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes straight into png, which stays valid after the buffer goes out of scope.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void SettingsDialog::testCustomApiConnection()
{
    // A click during a test only sets the cancel flag and disables the button.
    // onConnectionTestFinished re-enables it once the worker ends.
    if (testRun) {
        testRun->cancel.store(true);
        testButton->setEnabled(false);
        testButton->setText(QStringLiteral("正在取消..."));
        return;
    }
    const QString title = QStringLiteral("测试连接");
    AiServiceClient::Settings service;
    // All three fields are trimmed, so one holding only spaces counts as empty.
    service.key = apiKeyEdit->text().trimmed();
    service.baseUrl = apiBaseEdit->text().trimmed();
    service.model = apiModelEdit->text().trimmed();
    if (service.key.isEmpty() || service.baseUrl.isEmpty() || service.model.isEmpty()) {
        QMessageBox::warning(this, title, QStringLiteral("请先填写 API Key、Base URL 和 Model。"), QMessageBox::Ok);
        return;
    }
    // The test uses the dialog's values directly: the window's own service settings stay
    // untouched, so a recognition running meanwhile never sees half-edited values.
    if (!AiServiceClient::supportsImage(currentData(imageModeCombo), service.model)) {
        QMessageBox::information(
            this, title,
            QStringLiteral("当前图片处理能力为“先本地 OCR”。\n\n截图识别会先使用本机离线 OCR 提取文字，"
                           "不会把图片直接发送给 API，因此可兼容不支持图片输入的 OpenAI 协议模型。"),
            QMessageBox::Ok);
        return;
    }
    // A service that does not answer holds the call for its whole time-out: the call runs off
    // the GUI thread, and the button cancels it meanwhile.
    testButton->setText(QStringLiteral("测试中...（点击取消）"));
    // A fresh TestRun for each test, shared by the dialog, the job and the destructor's wait.
    testRun = std::make_shared<TestRun>();
    // The completion checks this pointer, so a dialog already deleted is not touched.
    QPointer<SettingsDialog> self(this);
    runWork(
        [tester = testConnection, service, png = testImagePng(), run = testRun] {
            QString error;
            const QString text = tester(service, png, &error, &run->cancel);
            // text and error are stored under the lock before done is set, so a waiter that sees
            // done also sees the results.
            std::lock_guard<std::mutex> lock(run->mutex);
            run->text = text;
            run->error = error;
            run->done = true;
            run->ended.notify_all();
        },
        [self] {
            if (self)
                self->onConnectionTestFinished();
        });
}

void SettingsDialog::onConnectionTestFinished()
{
    // Moving testRun out clears it, so the next click starts a new test and the destructor has
    // nothing to wait for. A repeated call finds it empty and returns.
    const std::shared_ptr<TestRun> run = std::move(testRun);
    if (!run)
        return;
    // True when the user clicked the button again during the test.
    const bool cancelled = run->cancel.load();
    const QString title = QStringLiteral("测试连接");
    testButton->setEnabled(true);
    testButton->setText(title);
    // The user ended it and knows; a box saying so would only be one more click.
    if (cancelled)
        return;
    // An empty reply counts as a failure, whatever error holds. The error text is appended as is
    // and may be empty.
    if (run->text.isEmpty()) {
        QMessageBox::warning(this, title, QStringLiteral("连接失败或接口未返回识别文本。\n\n") + run->error,
                             QMessageBox::Ok);
        return;
    }
    // Shows only the part of the reply that features::leftWhole keeps for 120.
    QMessageBox::information(
        this, title, QStringLiteral("连接成功。\n\n返回内容: ") + features::leftWhole(run->text, 120), QMessageBox::Ok);
}

void SettingsDialog::chooseSaveFolder()
{
    const QString folder = chooseFolder(this, QStringLiteral("选择保存目录"), saveDirEdit->text());
    // A cancelled chooser returns empty, leaving the typed folder untouched.
    if (!folder.isEmpty())
        saveDirEdit->setText(folder);
}

// ---------------------------------------------------------------------------------------
// The edited copy

SettingsDialog::Values SettingsDialog::values() const
{
    // Starts from edited, so hotkeys, profiles and options with no control carry over. Each
    // control then overwrites its own option.
    Values v = edited;
    WindowOptions &o = v.options;
    o.auto_save = autoSaveBox->isChecked();
    o.auto_copy = autoCopyBox->isChecked();
    o.auto_sticker_after_screenshot = autoStickerBox->isChecked();
    o.auto_save_path = QDir::fromNativeSeparators(saveDirEdit->text().trimmed());
    o.auto_save_date_folders = dateFoldersBox->isChecked();
    o.save_original_image = saveImageBox->isChecked();
    o.save_markdown = saveMarkdownBox->isChecked();
    o.save_json = saveJsonBox->isChecked();
    o.http_api_key = httpKeyEdit->text().trimmed();
    o.ocr_profile = currentData(profileModeCombo);
    o.recognition_service_mode = currentData(serviceCombo);
    o.custom_api_name = apiNameEdit->text().trimmed();
    o.custom_api_key = apiKeyEdit->text().trimmed();
    o.custom_api_base_url = apiBaseEdit->text().trimmed();
    o.custom_api_model = apiModelEdit->text().trimmed();
    o.custom_api_image_mode = currentData(imageModeCombo);
    o.launch_on_startup = launchBox->isChecked();
    o.default_export_format = currentData(exportFormatCombo);
    // Every result returned from here marks first_run_done.
    o.first_run_done = true;
    v.httpRunning = httpEnableBox->isChecked();
    // The spin box range keeps the value between 1 and 65535.
    v.httpPort = static_cast<quint16>(httpPortSpin->value());
    return v;
}
