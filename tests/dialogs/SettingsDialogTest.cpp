// The settings dialog: what it shows, what "确认" and "取消" keep, the custom API profiles,
// the connection test and the hotkey rows.
#include "../features/LoopbackHttpServer.h"
#include "../mainwindow/FakeEngine.h"
#include "../mainwindow/ModalDriver.h"
#include "../mainwindow/TestEnv.h"
#include "../support/DrawnArrows.h"

#include "dialogs/HotkeyCaptureDialog.h"
#include "dialogs/SettingsDialog.h"
#include "features/ApiProfiles.h"
#include "../mainwindow/TestWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Exercises the settings dialog through a test window whose engine is a FakeEngine, with one
// shared test home whose INI file is the settings store. Each test resets that home, may seed
// keys, opens the dialog as a child of a fresh window, drives widgets found by object name, and
// then checks both the window controller's options and what reached the store. Boxes, file
// choosers and key-capture dialogs are answered by ModalDriver through then, ok or press, queued
// before the call that raises them. Its seen list holds entries compared as title|text. The
// connection test is driven either by a replaced tester function or by a loopback HTTP server.
TestHome &home()
{
    // One home for the whole test binary; tests share it and SetUp resets it rather than building
    // a new one.
    static TestHome h;
    return h;
}

// Finds a descendant by object name. A missing widget records a non-fatal failure carrying the
// name and returns nullptr, so the test goes on with that null pointer.
template <class T>
T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Holds the engine log, the modal driver, the window and its dialog for one test.
class SettingsTest : public ::testing::Test {
protected:
    // Resetting the home first keeps keys written by an earlier test out of this one.
    void SetUp() override { home().reset(); }
    // The dialog is reset before the window because it is the window's child: deleting the window
    // first would delete the dialog through Qt parent ownership, and the unique_ptr would then
    // delete it again.
    void TearDown() override
    {
        dialog.reset();
        window.reset();
        // Any box shown with nothing queued for it is collected in unexpected, and the test fails
        // listing them separated by semicolons.
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
    }

    // Opens the test home's INI file in a new QSettings on each call, so every check reads through
    // its own instance rather than one kept by the fixture.
    QSettings store() { return QSettings(home().settingsFile(), QSettings::IniFormat); }
    void seed(const QList<QPair<QString, QVariant>> &values)
    {
        QSettings s = store();
        // Past the one-time reset, so seeded switches are kept.
        s.setValue(QStringLiteral("defaults_20260624_clean_ui_applied"), true);
        // The seeded keys are written after the marker, and each key overrides any earlier value.
        for (const auto &kv : values)
            s.setValue(kv.first, kv.second);
    }
    // open builds the window anew on every call, so seeds written just before are read when it
    // starts.
    void open()
    {
        dialog.reset();  // a child of the window it belongs to
        window.reset();
        // Every engine the window asks for is a FakeEngine built from this fixture's log.
        window = std::make_unique<TestWindow>([this] { return std::make_shared<FakeEngine>(log); });
        // The probe builds the dialog the same way the settings button would; the test keeps
        // ownership in dialog.
        dialog = window->probe().makeSettingsDialog();
    }
    // Profiles live as one JSON array string under this key; a missing key gives an empty string.
    QString storedProfiles() { return store().value(QStringLiteral("custom_api_profiles")).toString(); }
    // Fills the custom-API rows. imageMode is a combo index: the checks show index 0 stored as
    // "auto" and index 1 as "image".
    void fields(const QString &name, const QString &key, const QString &base, const QString &model, int imageMode)
    {
        child<QLineEdit>(dialog.get(), "apiNameEdit")->setText(name);
        child<QLineEdit>(dialog.get(), "apiKeyEdit")->setText(key);
        child<QLineEdit>(dialog.get(), "apiBaseEdit")->setText(base);
        child<QLineEdit>(dialog.get(), "apiModelEdit")->setText(model);
        child<QComboBox>(dialog.get(), "imageModeCombo")->setCurrentIndex(imageMode);
    }
    // Lists every item text in order, so the placeholder entry shows up when nothing is saved.
    QStringList comboTexts(const char *name)
    {
        QStringList texts;
        QComboBox *combo = child<QComboBox>(dialog.get(), name);
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    // Declared before window, so under reverse-order member destruction the log outlives the
    // window and its engines.
    FakeEngineLog log;
    ModalDriver driver;
    std::unique_ptr<TestWindow> window;
    // Declared after window, so default destruction also removes the dialog before its parent.
    std::unique_ptr<SettingsDialog> dialog;
};

// Here the dialog is opened by the window's own button, which shows it modally; the queued handler
// does the checks while it is open.
TEST_F(SettingsTest, OpensFromTheButtonOnTheFirstPageAndCancelKeepsEverything)
{
    seed({{QStringLiteral("auto_copy"), false}});
    window = std::make_unique<TestWindow>([this] { return std::make_shared<FakeEngine>(log); });
    // Two rounds show that a cancelled dialog can be opened again and that each opening starts on
    // the first tab, even though the previous round left it on tab 2.
    for (int round = 0; round < 2; ++round) {
        driver.then([&](QWidget *w) {
            auto *d = qobject_cast<SettingsDialog *>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("设置中心"));
            EXPECT_EQ(d->parentWidget(), window.get());
            auto *tabs = child<QTabWidget>(d, "settingsTabs");
            EXPECT_EQ(tabs->currentIndex(), 0);
            EXPECT_EQ(tabs->tabText(3), QStringLiteral("热键设置"));
            tabs->setCurrentIndex(2);
            child<QCheckBox>(d, "autoCopyBox")->setChecked(true);
            child<QLineEdit>(d, "apiKeyEdit")->setText(QStringLiteral("typed"));
            // Cancel is found by its caption, and clicking it closes the modal dialog so click()
            // below returns.
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("取消"))
                    b->click();
        });
        // Returns only after the modal dialog has closed.
        window->probe().settingsButton()->click();
    }
    // idle means both queued handlers were used, so the dialog really opened twice.
    EXPECT_TRUE(driver.idle());
    // The edits made before cancel reach neither the controller's options nor the store: auto_copy
    // stays as seeded and the typed key is dropped.
    EXPECT_FALSE(window->controller()->settings().options().auto_copy);
    EXPECT_EQ(window->controller()->settings().options().custom_api_key, QString());
    EXPECT_FALSE(store().value(QStringLiteral("auto_copy")).toBool());
}

TEST_F(SettingsTest, ShowsOptionsAndConfirmWritesThem)
{
    // The marker in seed keeps these switches past the one-time reset.
    seed({{QStringLiteral("http_port"), 8080},
          {QStringLiteral("recognition_service_mode"), QStringLiteral("cloud")},
          {QStringLiteral("custom_api_image_mode"), QStringLiteral("IMAGE")},
          {QStringLiteral("ocr_profile"), QStringLiteral("en")},
          {QStringLiteral("default_export_format"), QStringLiteral("pdf")},
          {QStringLiteral("save_markdown"), true},
          {QStringLiteral("custom_api_name"), QStringLiteral("Mine")}});
    open();
    // Not every seed shows: the checks expect port 1616, the local service, the automatic image
    // mode and, later, txt export, while the OCR profile, the markdown switch and the API name do
    // come through.
    EXPECT_EQ(child<QSpinBox>(dialog.get(), "httpPortSpin")->value(), 1616);
    EXPECT_EQ(child<QComboBox>(dialog.get(), "serviceCombo")->currentData().toString(), QStringLiteral("local"));
    EXPECT_EQ(child<QComboBox>(dialog.get(), "imageModeCombo")->currentText(),
              QStringLiteral("自动判断（根据模型名称）"));
    EXPECT_EQ(child<QComboBox>(dialog.get(), "ocrProfileCombo")->currentText(), QStringLiteral("英文优先"));
    EXPECT_TRUE(child<QCheckBox>(dialog.get(), "saveMarkdownBox")->isChecked());
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "apiNameEdit")->text(), QStringLiteral("Mine"));
    // With no folder stored, the field shows the documents folder plus a fixed subfolder, in
    // native separators.
    const QString defaultRoot = QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Karvo历史"));
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "saveDirEdit")->text(), defaultRoot);
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "apiKeyEdit")->echoMode(), QLineEdit::Password);
    // The HTTP page's note: how a key is sent, and that CSV opens in a spreadsheet.
    QStringList notes;
    // Only word-wrapped labels on the port spin box's page are collected, and exactly one such
    // note is expected.
    for (QLabel *label : child<QSpinBox>(dialog.get(), "httpPortSpin")->parentWidget()->findChildren<QLabel *>())
        if (label->wordWrap())
            notes << label->text();
    EXPECT_EQ(notes, QStringList{QStringLiteral("HTTP 密钥启用后，请求需要带 X-Api-Key 请求头或 ?token=密钥。"
                                                "CSV 可直接用 Excel/WPS 打开。")});

    child<QCheckBox>(dialog.get(), "autoSaveBox")->setChecked(true);
    child<QCheckBox>(dialog.get(), "saveJsonBox")->setChecked(true);
    // The spaces around the model name are stripped by the time it reaches the options.
    child<QLineEdit>(dialog.get(), "apiModelEdit")->setText(QStringLiteral("  gpt-4o-mini "));
    // Switching auto-save on through the window's own check box asks for its folder there.
    const QString chosen = home().root + QStringLiteral("/chosen");
    QDir().mkpath(chosen);
    QString caption;
    QString startedIn;
    // Queued before applySettings, because switching auto-save on raises the folder chooser from
    // inside that call.
    driver.then([&](QWidget *w) {
        auto *chooser = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(chooser, nullptr);
        caption = chooser->windowTitle();
        startedIn = chooser->directory().absolutePath();
        // The folder the dialog shows does not exist yet: type the chosen one.
        if (auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(chosen);
        // accept is invoked by name so the typed path is taken as if the user had confirmed it.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    // applySettings takes the dialog's values as they stand; the dialog stays open and is used
    // again below.
    window->controller()->applySettings(dialog->values());
    EXPECT_EQ(caption, QStringLiteral("选择自动保存目录"));
    // Not the working folder: the home folder, as the folder shown is not there.
    EXPECT_EQ(startedIn, QDir(QDir::homePath()).absolutePath());

    // o is a reference, so later reads see whatever applySettings changes afterwards.
    const WindowOptions &o = window->controller()->settings().options();
    EXPECT_TRUE(o.auto_save);
    // The window's own auto-save check box follows the option.
    EXPECT_TRUE(window->probe().autoSaveCheck()->isChecked());
    EXPECT_TRUE(o.save_json);
    EXPECT_EQ(o.auto_save_path, chosen);
    EXPECT_EQ(o.recognition_service_mode, QStringLiteral("local"));
    EXPECT_EQ(o.custom_api_image_mode, QStringLiteral("auto"));
    EXPECT_EQ(o.default_export_format, QStringLiteral("txt"));
    EXPECT_EQ(o.custom_api_model, QStringLiteral("gpt-4o-mini"));
    QSettings s = store();
    EXPECT_EQ(s.value(QStringLiteral("http_port")).toInt(), 1616);
    EXPECT_TRUE(s.value(QStringLiteral("auto_save")).toBool());
    EXPECT_EQ(s.value(QStringLiteral("auto_save_path")).toString(), chosen);
    EXPECT_EQ(s.value(QStringLiteral("recognition_service_mode")).toString(), QStringLiteral("local"));
    // After this apply the window runs no HTTP server.
    EXPECT_EQ(window->controller()->http().server(), nullptr);

    // An emptied folder is stored empty: the default folder.
    child<QLineEdit>(dialog.get(), "saveDirEdit")->setText(QStringLiteral("   "));
    // A folder made only of spaces is trimmed to empty before it is stored.
    window->controller()->applySettings(dialog->values());
    EXPECT_EQ(store().value(QStringLiteral("auto_save_path")).toString(), QString());
}

TEST_F(SettingsTest, CustomServiceRowsFollowTheServiceChoice)
{
    open();
    // The custom service rows are reported as a list of 13 widgets that are shown and hidden
    // together.
    const QList<QWidget *> widgets = dialog->customServiceWidgets();
    EXPECT_EQ(widgets.size(), 13);
    // isHidden is used rather than isVisible because the dialog is never shown here, so isVisible
    // would be false for every widget.
    const auto allHidden = [&](bool hidden) {
        for (QWidget *w : widgets)
            if (w->isHidden() != hidden)
                return false;
        return true;
    };
    EXPECT_TRUE(allHidden(true));
    auto *service = child<QComboBox>(dialog.get(), "serviceCombo");
    // Service index 1 shows the rows; index 0, whose data is "local", hides them again.
    service->setCurrentIndex(1);
    EXPECT_TRUE(allHidden(false));
    service->setCurrentIndex(0);
    EXPECT_TRUE(allHidden(true));
}

TEST_F(SettingsTest, ProfilesSaveReplaceAndListInOrder)
{
    open();
    // With nothing saved, the profile combo holds only its placeholder.
    EXPECT_EQ(comboTexts("apiProfileCombo"), QStringList{QStringLiteral("暂无已保存配置")});
    // "载入" and "删除" on the placeholder do nothing and ask nothing.
    dialog->loadSelectedProfile();
    dialog->deleteSelectedProfile();
    // The name field starts with a default name, and an empty name is saved under that name.
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "apiNameEdit")->text(), QStringLiteral("新服务"));

    // The key and base spaces are trimmed before saving, and imageMode index 1 is stored as
    // "image".
    fields(QString(), QStringLiteral(" k1 "), QStringLiteral(" https://a.example/v1 "), QStringLiteral("m1"), 1);
    driver.ok();
    dialog->saveCurrentProfile();
    // QJsonObject keeps its keys sorted, so the stored string lists base, imageMode, key, model
    // and name alphabetically.
    EXPECT_EQ(storedProfiles(),
              QStringLiteral("[{\"base\":\"https://a.example/"
                             "v1\",\"imageMode\":\"image\",\"key\":\"k1\",\"model\":\"m1\",\"name\":\"新服务\"}]"));
    EXPECT_EQ(driver.seen.last(), QStringLiteral("API 配置|已保存当前 API 配置。"));

    // Empty name again: replaces "新服务".
    fields(QString(), QStringLiteral("k2"), QString(), QString(), 0);
    driver.ok();
    dialog->saveCurrentProfile();
    EXPECT_EQ(ApiProfiles::parse(storedProfiles()).size(), 1);

    // A new name is appended after the existing profile and becomes the combo's current item.
    fields(QStringLiteral("Alpha"), QStringLiteral("ka"), QString(), QString(), 2);
    driver.ok();
    dialog->saveCurrentProfile();
    EXPECT_EQ(comboTexts("apiProfileCombo"), (QStringList{QStringLiteral("新服务"), QStringLiteral("Alpha")}));
    EXPECT_EQ(child<QComboBox>(dialog.get(), "apiProfileCombo")->currentText(), QStringLiteral("Alpha"));

    // A name differing only in case replaces in place and takes the new spelling.
    fields(QStringLiteral("ALPHA"), QStringLiteral("kb"), QString(), QString(), 0);
    driver.ok();
    dialog->saveCurrentProfile();
    EXPECT_EQ(comboTexts("apiProfileCombo"), (QStringList{QStringLiteral("新服务"), QStringLiteral("ALPHA")}));
    const QJsonObject replaced = ApiProfiles::parse(storedProfiles()).at(1).toObject();
    EXPECT_EQ(replaced.value(QStringLiteral("key")).toString(), QStringLiteral("kb"));

    // Loading copies a profile into the fields untrimmed; the service settings stay as they were.
    child<QComboBox>(dialog.get(), "apiProfileCombo")->setCurrentIndex(0);
    // Every field is first set to x, so the checks prove the load overwrote them.
    fields(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), 2);
    dialog->loadSelectedProfile();
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "apiKeyEdit")->text(), QStringLiteral("k2"));
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "apiBaseEdit")->text(), QString());
    EXPECT_EQ(child<QComboBox>(dialog.get(), "imageModeCombo")->currentData().toString(), QStringLiteral("auto"));
    // Loading touches only the dialog's fields; the window and the store change only when
    // applySettings runs.
    EXPECT_EQ(window->controller()->settings().options().custom_api_key, QString());
    EXPECT_EQ(store().value(QStringLiteral("custom_api_key")).toString(), QString());
    window->controller()->applySettings(dialog->values());
    EXPECT_EQ(window->controller()->settings().options().custom_api_key, QStringLiteral("k2"));
    // The loaded profile's name came along with it into the name field, and so into the options.
    EXPECT_EQ(window->controller()->settings().options().custom_api_name, QStringLiteral("新服务"));
}

TEST_F(SettingsTest, ProfilesReadFromOddStoredValues)
{
    struct Case {
        const char *stored;
        QStringList listed;
    };
    // Non-JSON text and a lone object both list nothing. In the array, the number, the nameless
    // entry and the blank name are skipped, and " spaced " is listed trimmed.
    const QList<Case> cases = {
        {"not json", {QStringLiteral("暂无已保存配置")}},
        {"{\"name\":\"obj\"}", {QStringLiteral("暂无已保存配置")}},
        {"[1,{\"key\":\"nameless\"},{\"name\":\"  \"},{\"name\":\" spaced \"}]", {QStringLiteral("spaced")}},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty home, so the profiles from an earlier case cannot carry
        // over.
        home().reset();
        seed({{QStringLiteral("custom_api_profiles"), QString::fromUtf8(c.stored)}});
        open();
        EXPECT_EQ(comboTexts("apiProfileCombo"), c.listed) << c.stored;
    }

    // imageMode missing or in another letter case loads as "auto".
    home().reset();
    seed({{QStringLiteral("custom_api_profiles"),
           QStringLiteral("[{\"name\":\"a\",\"key\":\"k\"},{\"name\":\"b\",\"imageMode\":\"Image\"},"
                          "{\"name\":\"c\",\"imageMode\":\"text\"}]")}});
    open();
    auto *profiles = child<QComboBox>(dialog.get(), "apiProfileCombo");
    auto *mode = child<QComboBox>(dialog.get(), "imageModeCombo");
    // The mode combo is set to index 1 before each load, so a load that picks "auto" shows as a
    // change.
    for (int i : {0, 1, 2}) {
        mode->setCurrentIndex(1);
        profiles->setCurrentIndex(i);
        dialog->loadSelectedProfile();
        // Only "text" is kept as given; a missing mode and "Image" both load as "auto".
        EXPECT_EQ(mode->currentData().toString(), i == 2 ? QStringLiteral("text") : QStringLiteral("auto")) << i;
    }
}

TEST_F(SettingsTest, DeleteAsksAndDropsEveryExactNameMatch)
{
    seed({{QStringLiteral("custom_api_profiles"),
           QStringLiteral("[{\"name\":\"dup\"},{\"name\":\"Dup\"},{\"name\":\"dup\"}]")}});
    open();
    auto *profiles = child<QComboBox>(dialog.get(), "apiProfileCombo");
    // The first "dup" is current; the seeded "Dup" differs only in case.
    ASSERT_EQ(profiles->currentText(), QStringLiteral("dup"));
    // Answering No leaves all three entries and shows the confirmation text with the name quoted.
    driver.press(QStringLiteral("&No"));
    dialog->deleteSelectedProfile();
    EXPECT_EQ(ApiProfiles::parse(storedProfiles()).size(), 3);
    EXPECT_EQ(driver.seen.last(), QStringLiteral("API 配置|确认删除配置“dup”？"));

    // Deleting matches names exactly, unlike saving: both "dup" entries go and "Dup" stays, and
    // then becomes the current item.
    driver.press(QStringLiteral("&Yes"));
    dialog->deleteSelectedProfile();
    EXPECT_EQ(storedProfiles(), QStringLiteral("[{\"name\":\"Dup\"}]"));
    driver.press(QStringLiteral("&Yes"));
    dialog->deleteSelectedProfile();
    // Deleting the last entry stores an empty array and brings back the placeholder.
    EXPECT_EQ(storedProfiles(), QStringLiteral("[]"));
    EXPECT_EQ(comboTexts("apiProfileCombo"), QStringList{QStringLiteral("暂无已保存配置")});
}

TEST_F(SettingsTest, ConnectionTestUsesTheDialogsValuesOnly)
{
    seed({{QStringLiteral("custom_api_key"), QStringLiteral("window-key")}});
    open();
    std::atomic<int> calls{0};
    // release starts true, so the tester returns at once unless a step clears it.
    std::atomic<bool> release{true};
    AiServiceClient::Settings sent;
    QByteArray sentPng;
    QString answer, failure;
    // The tester records what it was sent and waits while release is false, until the cancel flag
    // is set. An empty answer reports failure through error.
    dialog->setConnectionTester([&](const AiServiceClient::Settings &s, const QByteArray &png, QString *error,
                                    const std::atomic<bool> *cancel) {
        ++calls;
        sent = s;
        sentPng = png;
        while (!release && !*cancel)
            QThread::msleep(2);
        if (answer.isEmpty())
            *error = failure;
        return answer;
    });
    auto *button = child<QPushButton>(dialog.get(), "testConnectionButton");
    // finish waits up to 60 seconds for the test to end and returns whether it did.
    const auto finish = [&] { return QTest::qWaitFor([&] { return !dialog->connectionTestRunning(); }, 60000); };

    // Without a key the check stops at the message, before any call.
    fields(QStringLiteral("n"), QString(), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("m"), 1);
    driver.ok();
    dialog->testCustomApiConnection();
    EXPECT_EQ(driver.seen.last(), QStringLiteral("测试连接|请先填写 API Key、Base URL 和 Model。"));

    // Image mode index 2 stops the test with a message about the OCR-first mode, and the tester is
    // never called.
    fields(QStringLiteral("n"), QStringLiteral(" k "), QStringLiteral(" http://127.0.0.1:9 "), QStringLiteral("m"), 2);
    driver.ok();
    dialog->testCustomApiConnection();
    EXPECT_TRUE(driver.seen.last().startsWith(QStringLiteral("测试连接|当前图片处理能力为“先本地 OCR”。")));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(dialog->connectionTestRunning());

    // While the service is being asked, the dialog keeps working and says that it waits.
    fields(QStringLiteral("n"), QStringLiteral(" k "), QStringLiteral(" http://127.0.0.1:9 "), QStringLiteral(" m "),
           1);
    failure = QStringLiteral("HTTP 500");
    // Clearing release keeps the tester waiting so the running state can be checked.
    release = false;
    dialog->testCustomApiConnection();
    ASSERT_TRUE(dialog->connectionTestRunning());
    EXPECT_EQ(button->text(), QStringLiteral("测试中...（点击取消）"));
    // The button stays enabled while a test runs, because a second click cancels it.
    EXPECT_TRUE(button->isEnabled());
    bool timerRan = false;
    // The timer can only fire if the event loop runs while the tester is blocked, which shows the
    // tester runs off the dialog's thread.
    QTimer::singleShot(0, [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan && calls == 1; }, 60000));
    EXPECT_TRUE(dialog->connectionTestRunning());
    // The window's own service settings are never swapped for the test.
    EXPECT_EQ(window->controller()->settings().options().custom_api_key, QStringLiteral("window-key"));
    // The result box is queued before release, because it appears as soon as the tester returns.
    driver.ok();
    release = true;
    ASSERT_TRUE(finish());
    EXPECT_EQ(driver.seen.last(), QStringLiteral("测试连接|连接失败或接口未返回识别文本。\n\nHTTP 500"));
    // The dialog's values are trimmed before they are sent: " k " goes out as "k".
    EXPECT_EQ(sent.key, QStringLiteral("k"));
    EXPECT_EQ(sent.baseUrl, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(sent.model, QStringLiteral("m"));
    const QImage image = QImage::fromData(sentPng, "PNG");
    // The test sends a 260 by 80 PNG image.
    EXPECT_EQ(image.size(), QSize(260, 80));

    // The answer is 130 'a' followed by tail, 134 characters; the box shows only the first 120
    // characters, all 'a'.
    answer = QString(130, QLatin1Char('a')) + QStringLiteral("tail");
    driver.ok();
    dialog->testCustomApiConnection();
    ASSERT_TRUE(finish());
    EXPECT_EQ(driver.seen.last(), QStringLiteral("测试连接|连接成功。\n\n返回内容: ") + QString(120, QLatin1Char('a')));
    EXPECT_EQ(button->text(), QStringLiteral("测试连接"));
    EXPECT_TRUE(button->isEnabled());
    // One call for each run that passed the field checks: the failing run and this one.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(window->controller()->settings().options().custom_api_key, QStringLiteral("window-key"));

    // Closing the dialog during a test ends the test with it.
    release = false;
    dialog->testCustomApiConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 3; }, 60000));
    dialog.reset();
    // No box is queued for this run, so a result box after the dialog closes would show up in
    // TearDown.
    EXPECT_EQ(calls, 3);
}

// Without a replaced tester the button talks to the service through the AI client.
TEST_F(SettingsTest, ConnectionTestReachesARealService)
{
    open();
    int status = 200;
    // The server answers with a chat completion carrying text while status is 200, and with an
    // error body under any other status.
    LoopbackHttpServer service([&](const RecordedRequest &) {
        return status == 200 ? replyWith(200, R"({"choices":[{"message":{"content":"OCR TEST 123"}}]})")
                             : replyWith(status, R"({"error":{"message":"bad key"}})");
    });
    fields(QStringLiteral("n"), QStringLiteral("sk-test"), QString::fromLatin1(service.baseUrl()),
           QStringLiteral("vision-model"), 1);
    const auto finish = [&] { return QTest::qWaitFor([&] { return !dialog->connectionTestRunning(); }, 60000); };
    driver.ok();
    dialog->testCustomApiConnection();
    ASSERT_TRUE(finish());
    EXPECT_EQ(driver.seen.last(), QStringLiteral("测试连接|连接成功。\n\n返回内容: OCR TEST 123"));
    ASSERT_EQ(service.requests().size(), 1);
    const RecordedRequest request = service.requests().first();
    // The client appends /v1/chat/completions to the base URL it was given.
    EXPECT_EQ(request.target, QByteArray("/v1/chat/completions"));
    // Header names are looked up in lower case, and the key is sent as a Bearer token.
    EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer sk-test"));
    EXPECT_TRUE(request.body.contains("vision-model"));
    // The image travels inside the body as a base64 PNG data URL.
    EXPECT_TRUE(request.body.contains("data:image/png;base64,"));

    status = 401;
    driver.ok();
    dialog->testCustomApiConnection();
    ASSERT_TRUE(finish());
    // A failure shows the HTTP status followed by the body the service returned.
    EXPECT_EQ(driver.seen.last(), QStringLiteral("测试连接|连接失败或接口未返回识别文本。\n\nHTTP 401: ") +
                                      QStringLiteral(R"({"error":{"message":"bad key"}})"));
    // The key never appears in what the user is shown.
    EXPECT_FALSE(driver.seen.last().contains(QStringLiteral("sk-test")));
}

// A service that takes the request and never answers: the dialog does not freeze for the
// client's time-outs, and the button ends the wait.
TEST_F(SettingsTest, ASilentServiceCanBeCancelledWhileTheDialogWorks)
{
    open();
    // neverAnswer makes the server accept the request and never reply.
    LoopbackHttpServer silent([](const RecordedRequest &) {
        ServerAction action;
        action.neverAnswer = true;
        return action;
    });
    fields(QStringLiteral("n"), QStringLiteral("sk-test"), QString::fromLatin1(silent.baseUrl()),
           QStringLiteral("vision-model"), 1);
    auto *button = child<QPushButton>(dialog.get(), "testConnectionButton");
    // The click starts the test and returns without waiting for the reply.
    button->click();
    // The click came back at once; the request is out and unanswered.
    ASSERT_TRUE(dialog->connectionTestRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests().size() == 1; }, 60000));
    // The dialog's thread is free meanwhile: a tab change queued behind the request is made.
    auto *tabs = child<QTabWidget>(dialog.get(), "settingsTabs");
    ASSERT_NE(tabs->currentIndex(), 2);
    // A queued call runs only when the dialog's event loop turns, so its effect shows the dialog
    // is not blocked.
    QMetaObject::invokeMethod(tabs, "setCurrentIndex", Qt::QueuedConnection, Q_ARG(int, 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->currentIndex() == 2; }, 60000));
    EXPECT_TRUE(dialog->connectionTestRunning());
    EXPECT_EQ(button->text(), QStringLiteral("测试中...（点击取消）"));

    // A second click while the test runs cancels it.
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->connectionTestRunning(); }, 60000));
    EXPECT_EQ(button->text(), QStringLiteral("测试连接"));
    EXPECT_TRUE(button->isEnabled());
    // Cancelled by the user: no box about it.
    EXPECT_TRUE(driver.seen.isEmpty()) << driver.seen.join('|').toStdString();
    // Cancelling sends no second request.
    EXPECT_EQ(silent.requests().size(), 1);
}

TEST_F(SettingsTest, HotkeyRowsTakeEffectAtOnceAndCancelKeepsThem)
{
    open();
    QLabel *note = nullptr;
    // If several labels mention global hotkeys, the last one found is checked.
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->text().contains(QStringLiteral("全局热键")))
            note = label;
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("设置后立即生效；清空后该功能不响应全局热键。"));
    // The table row starts at ctrl+alt+t and the plate row has no combination.
    EXPECT_EQ(dialog->hotkeyLabelText(QStringLiteral("table")), QStringLiteral("ctrl+alt+t"));
    EXPECT_EQ(dialog->hotkeyLabelText(QStringLiteral("plate")), QStringLiteral("未设置"));

    // A cleared row: in effect and saved at once, and "取消" does not undo it.
    child<QPushButton>(dialog.get(), "hotkeyClear_table")->click();
    // A cleared row is labelled as unset, and the option and the store both hold the cleared value
    // "无".
    EXPECT_EQ(dialog->hotkeyLabelText(QStringLiteral("table")), QStringLiteral("未设置"));
    EXPECT_EQ(window->controller()->settings().options().table_hotkey, QStringLiteral("无"));
    EXPECT_EQ(store().value(QStringLiteral("table_hotkey")).toString(), QStringLiteral("无"));
    EXPECT_FALSE(window->probe().hotkeyHintText().contains(QStringLiteral("表格")));
    // reject does not undo the clear, and a new dialog reads it back.
    dialog->reject();
    EXPECT_EQ(window->controller()->settings().options().table_hotkey, QStringLiteral("无"));
    EXPECT_EQ(store().value(QStringLiteral("table_hotkey")).toString(), QStringLiteral("无"));
    dialog = window->probe().makeSettingsDialog();
    EXPECT_EQ(dialog->hotkeyLabelText(QStringLiteral("table")), QStringLiteral("未设置"));

    // Captured combinations for the text row and the id-card row, in effect while the dialog is
    // open; the hidden combo box gains the new text without its own change handler running.
    int handlerRuns = 0;
    // Counts change signals from the window's hidden hotkey combo; the checks require it to stay
    // at 0.
    QObject::connect(window->probe().hotkeyCombo(), &QComboBox::currentTextChanged, [&] { ++handlerRuns; });
    driver.then([](QWidget *w) {
        auto *capture = qobject_cast<HotkeyCaptureDialog *>(w);
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->hintText(), QStringLiteral("建议使用 Ctrl / Alt / Shift / Super + 字母或数字"));
        // Ctrl+Shift+K is recorded as ctrl+shift+k: lower case, modifiers first, joined by plus
        // signs.
        QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    });
    // The set button opens the capture dialog modally, and the handler above answers it.
    child<QPushButton>(dialog.get(), "hotkeySet_text")->click();
    EXPECT_EQ(dialog->hotkeyLabelText(QStringLiteral("text")), QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(window->probe().hotkeyCombo()->currentText(), QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(handlerRuns, 0);
    EXPECT_EQ(store().value(QStringLiteral("hotkey")).toString(), QStringLiteral("ctrl+shift+k"));
    // The window's hotkey hint is rebuilt to show the new text combination.
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("文字 ctrl+shift+k")));
    driver.then([](QWidget *w) { QTest::keyClick(w, Qt::Key_9, Qt::AltModifier); });
    child<QPushButton>(dialog.get(), "hotkeySet_id_card")->click();
    // The id-card row is written under its own key only; the older "id_card_hotkey" no more.
    EXPECT_EQ(store().value(QStringLiteral("extract_hotkey_id_card")).toString(), QStringLiteral("alt+9"));
    EXPECT_FALSE(store().contains(QStringLiteral("id_card_hotkey")));

    // Another row's combination is taken all the same; Escape in the capture only reminds.
    bool stayedOpen = false;
    QString reminder;
    driver.then([&](QWidget *w) {
        auto *capture = qobject_cast<HotkeyCaptureDialog *>(w);
        ASSERT_NE(capture, nullptr);
        QTest::keyClick(capture, Qt::Key_Escape);
        reminder = capture->hintText();
        // Escape does not close the capture; it only swaps in the reminder hint.
        stayedOpen = capture->isVisible();
        QTest::keyClick(capture, Qt::Key_9, Qt::AltModifier);
    });
    child<QPushButton>(dialog.get(), "hotkeySet_plate")->click();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(reminder, QStringLiteral("请按组合键，例如 Ctrl+Alt+S"));
    EXPECT_EQ(dialog->hotkeyLabelText(QStringLiteral("plate")), QStringLiteral("alt+9"));
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("plate")),
              QStringLiteral("alt+9"));
    EXPECT_EQ(store().value(QStringLiteral("extract_hotkey_plate")).toString(), QStringLiteral("alt+9"));

    // "确认" keeps them, together with the dialog's other edits.
    child<QCheckBox>(dialog.get(), "autoCopyBox")->setChecked(!window->controller()->settings().options().auto_copy);
    window->controller()->applySettings(dialog->values());
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(window->controller()->settings().options().table_hotkey, QStringLiteral("无"));
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("plate")),
              QStringLiteral("alt+9"));
    EXPECT_EQ(handlerRuns, 0);

    // A cancelled capture and a rejected combination change nothing.
    driver.then([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    child<QPushButton>(dialog.get(), "hotkeySet_text")->click();
    driver.ok();
    // ctrl+ has no key after the modifier and is refused with a box; the pending value and the
    // option keep ctrl+shift+k.
    dialog->storeHotkey(QStringLiteral("text"), QStringLiteral("ctrl+"));
    EXPECT_EQ(driver.seen.last(), QStringLiteral("设置热键|热键格式无效，请重新设置。"));
    EXPECT_EQ(dialog->pendingHotkey(QStringLiteral("text")), QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("ctrl+shift+k"));
}

TEST_F(SettingsTest, EveryComboAndTheSpinBoxShowTheirArrows)
{
    open();
    // The dialog is given a fixed size before the arrows are checked.
    dialog->resize(620, 470);
    // Each of the five combos must draw its drop-down arrow, and the port spin box its step
    // arrows.
    for (const char *name :
         {"exportFormatCombo", "ocrProfileCombo", "serviceCombo", "apiProfileCombo", "imageModeCombo"})
        EXPECT_TRUE(drawnarrows::comboShowsArrow(child<QComboBox>(dialog.get(), name))) << name;
    EXPECT_TRUE(drawnarrows::spinShowsArrows(child<QSpinBox>(dialog.get(), "httpPortSpin")));
}

}  // namespace
