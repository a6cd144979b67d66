// The window as built: widgets, options in the settings store, autostart, result texts.
#include "FakeEngine.h"
#include "ModalCloser.h"
#include "TestEnv.h"

#include "engine/EngineHolder.h"
#include "features/HistoryPaths.h"
#include "features/HistoryStore.h"
#include "TestWindow.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/view/LineIcons.h"
#include "settings/WindowOptions.h"
#include "platform/Autostart.h"
#include "../support/FileBytes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One TestHome for the whole process, made on first use. Each WindowCore test calls reset in
// SetUp, so every test gets new config and data folders under the same temporary root, with the
// environment variables and the QSettings INI path pointing at them.
TestHome &home()
{
    static TestHome h;
    return h;
}

// A single log that outlives every window, so each fake engine that fakeStarter builds writes to
// the same instance.
FakeEngineLog &engineLog()
{
    static FakeEngineLog log;
    return log;
}

// Each call of the returned starter builds a new FakeEngine tied to the shared log, so no window
// in this file makes the embedded engine.
TestWindow::EngineStarter fakeStarter()
{
    return [] { return std::make_shared<FakeEngine>(engineLog()); };
}

// The usual window here. The unique_ptr lets a test close it by leaving a scope, and the restart
// and on-disk checks depend on that.
std::unique_ptr<TestWindow> newWindow()
{
    return std::make_unique<TestWindow>(fakeStarter());
}

// Writes keys into the store before a window opens.
void seed(const QList<QPair<QString, QVariant>> &values)
{
    // The INI format with user scope resolves to the folder that TestHome::reset set with
    // QSettings::setPath. The organization and application names then give the same file that
    // settingsFile returns.
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vellant"), QStringLiteral("Quenby"));
    // QSettings writes these values when it is destroyed at the end of seed, so a window made
    // afterwards finds them in the file.
    for (const auto &kv : values)
        s.setValue(kv.first, kv.second);
}

// True only when the file exists, the owner may read and write it, and group and others have no
// bit at all. Exec for the owner is neither required nor refused.
bool ownerOnly(const QString &file)
{
    const QFileDevice::Permissions p = QFile(file).permissions();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo::exists(file) && (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}

// Opens the settings file by its path rather than by organization and application, to read what
// the window has stored at this moment.
QSettings storeNow()
{
    return QSettings(home().settingsFile(), QSettings::IniFormat);
}

class WindowCore : public ::testing::Test {
protected:
    // Every test starts with empty folders and no reset marker, so the one-time reset runs unless
    // the test seeds the marker itself.
    void SetUp() override { home().reset(); }
};

}  // namespace

TEST_F(WindowCore, WindowShapeAfterConstruction)
{
    auto w = newWindow();
    // The constructor sets the starting size, and the next line shows the width can't shrink below
    // 740.
    EXPECT_EQ(w->size(), QSize(740, 460));
    EXPECT_EQ(w->minimumWidth(), 740);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Karvo"));
    // The flags are compared as one integer, so any flag added or dropped fails this check.
    EXPECT_EQ(int(w->windowFlags()), 0x0A00F001);
    EXPECT_FALSE(w->windowIcon().isNull());
    // Before any HTTP service has been started, the status reports it as off.
    EXPECT_EQ(w->probe().statusText(), QStringLiteral("HTTP 服务未开启"));

    w->show();
    // Waits up to 60 s so the window is really mapped and laid out before visibility and geometry
    // are checked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 60000));
    // Collects the texts of visible push buttons in the order findChildren returns them, so the
    // expected list also fixes their order.
    const QStringList visibleTexts = [&] {
        QStringList texts;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->isVisible())
                texts << b->text();
        return texts;
    }();
    EXPECT_EQ(visibleTexts, (QStringList{"截图识别", "表格识别", "智能提取", "导入文件", "历史", "设置"}));
    // These widgets are built but kept hidden; the streamed class name tells which one failed.
    for (QWidget *hidden : std::initializer_list<QWidget *>{
             w->probe().clearButton(), w->probe().pinButton(), w->probe().httpButton(), w->probe().layoutButton(),
             w->probe().autoSaveCheck(), w->probe().autoCopyCheck(), w->probe().coordCheck(), w->probe().hotkeyCombo(),
             w->probe().statusTextLabel(), w->probe().progressBar()})
        EXPECT_FALSE(hidden->isVisible()) << hidden->metaObject()->className();
    EXPECT_TRUE(w->probe().resultEdit()->isVisible());
    EXPECT_TRUE(w->probe().hotkeyHintLabel()->isVisible());
    EXPECT_EQ(w->probe().httpStatusLabel()->text(), QStringLiteral("HTTP 服务未开启"));
    EXPECT_EQ(w->probe().resultEdit()->placeholderText(), QStringLiteral("拖入图片/PDF，或点击上方按钮开始识别..."));
    // Toolbar buttons sit left to right in one row.
    EXPECT_LT(w->probe().screenshotButton()->x(), w->probe().settingsButton()->x());
    // A smaller x for the first button and an equal y for both put them in one row, left to right.
    EXPECT_EQ(w->probe().screenshotButton()->y(), w->probe().settingsButton()->y());
}

TEST_F(WindowCore, MenusListTypesAndStrategies)
{
    auto w = newWindow();
    QStringList types;
    // One entry per document type, in menu order.
    for (QAction *a : w->probe().extractButton()->menu()->actions())
        types << a->text();
    EXPECT_EQ(types, (QStringList{"身份证", "银行卡", "驾驶证", "行驶证", "营业执照", "发票", "快递单", "车牌"}));
    // Every type carries a submenu with the same two entries: capture by screenshot, or import an
    // image.
    for (QAction *a : w->probe().extractButton()->menu()->actions()) {
        ASSERT_TRUE(a->menu());
        QStringList sub;
        for (QAction *s : a->menu()->actions())
            sub << s->text();
        EXPECT_EQ(sub, (QStringList{"截图提取", "导入图片"}));
    }

    // The layout menu starts with the entry whose data is "none", then a separator, then the
    // strategies. The table grid strategy comes last, at index 9.
    const QList<QAction *> actions = w->probe().layoutMenu()->actions();
    // Ten actions, counting the separator as one.
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("关闭排版"));
    EXPECT_EQ(actions[0]->data().toString(), QStringLiteral("none"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->data().toString(), QStringLiteral("multi_para"));
    EXPECT_EQ(actions[9]->text(), QStringLiteral("表格识别"));
    EXPECT_EQ(actions[9]->data().toString(), QStringLiteral("table_grid"));

    // A known key maps to its label. "none", the empty key and "smart" all map to the label for
    // off.
    EXPECT_EQ(MainWindowProbe::strategyDisplayName("table_grid"), QStringLiteral("表格识别"));
    for (const char *key : {"none", "", "smart"})
        EXPECT_EQ(MainWindowProbe::strategyDisplayName(key), QStringLiteral("关闭")) << key;
}

TEST_F(WindowCore, SmallHelpers)
{
    auto w = newWindow();
    // Only the auto-copy box is ticked. refreshAutoToggles then updates both tooltips, and
    // auto-save still reads as off.
    w->probe().autoCopyCheck()->setChecked(true);
    w->probe().refreshAutoToggles();
    EXPECT_EQ(w->probe().autoCopyCheck()->toolTip(), QStringLiteral("自动复制已开启"));
    EXPECT_EQ(w->probe().autoSaveCheck()->toolTip(), QStringLiteral("自动保存未开启"));

    const QIcon icon = lineicons::icon(lineicons::markup("<path d=\"M4 12h16\"/>"));
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(32, 32).toImage();
    EXPECT_EQ(image.size(), QSize(32, 32));
    // The corner pixel is off the stroke and stays fully transparent.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    // The stroke crosses the middle column: its most opaque pixel carries the stroke colour.
    QRgb strongest = 0;
    for (int y = 0; y < 32; ++y)
        if (qAlpha(image.pixel(16, y)) > qAlpha(strongest))
            strongest = image.pixel(16, y);
    EXPECT_EQ(qAlpha(strongest), 255);
    // QColor built from a QRgb ignores the alpha here, so name() compares only the red, green and
    // blue.
    EXPECT_EQ(QColor(strongest).name(), QStringLiteral("#5b9bd5"));
}

TEST_F(WindowCore, EmptyStoreGivesDefaultsAndRunsTheResetOnce)
{
    {
        // The scope closes the window before the permission check, so that check sees the file as
        // the window left it.
        auto w = newWindow();
        EXPECT_EQ(w->controller()->settings().options().hotkey, QStringLiteral("ctrl+alt+s"));
        EXPECT_EQ(w->controller()->settings().options().table_hotkey, QStringLiteral("ctrl+alt+t"));
        EXPECT_EQ(w->controller()->settings().options().extractHotkey("id_card"), QStringLiteral("ctrl+alt+i"));
        // The plate type has no default hotkey; its value is the "none" entry.
        EXPECT_EQ(w->controller()->settings().options().extractHotkey("plate"), QStringLiteral("无"));
        EXPECT_EQ(w->probe().hotkeyCombo()->currentText(), QStringLiteral("ctrl+alt+s"));
        QSettings s = storeNow();
        // The first start writes the reset marker, so the reset won't run again.
        EXPECT_TRUE(s.value("defaults_20260624_clean_ui_applied").toBool());
        // coord_mode is not written at all, unlike the flags below.
        EXPECT_FALSE(s.contains("coord_mode"));
        // Each of these keys is written out as false rather than left absent.
        for (const char *key : {"auto_save", "auto_copy", "auto_sticker_after_screenshot", "auto_save_date_folders",
                                "save_original_image", "save_markdown", "save_json", "launch_on_startup"})
            EXPECT_TRUE(s.contains(key) && !s.value(key).toBool()) << key;
        EXPECT_EQ(s.value("recognition_service_mode").toString(), QStringLiteral("local"));
    }
    // The store file holds API keys: owner only.
    EXPECT_TRUE(ownerOnly(home().settingsFile()));
}

TEST_F(WindowCore, ResetRunsOnlyWithoutTheMarker)
{
    // With the marker present, the stored auto_save is honoured as it stands.
    seed({{"auto_save", true}, {"defaults_20260624_clean_ui_applied", true}});
    // The window lives only until the end of this statement.
    EXPECT_TRUE(newWindow()->controller()->settings().options().auto_save);

    // New folders without a marker, as on a first start.
    home().reset();
    // Without the marker the reset runs. auto_save is forced off, while the API key, which the
    // reset doesn't touch, survives.
    seed({{"auto_save", true}, {"http_api_key", "k1"}});
    {
        auto w = newWindow();
        EXPECT_FALSE(w->controller()->settings().options().auto_save);
        EXPECT_EQ(w->controller()->settings().options().http_api_key, QStringLiteral("k1"));
        // The reset is also written to the file, not only held in memory.
        EXPECT_FALSE(storeNow().value("auto_save").toBool());
    }
}

TEST_F(WindowCore, StoredValuesThatLoadingRewrites)
{
    // The stored keys, and the id card hotkey the window should end up with.
    struct Case {
        QList<QPair<QString, QVariant>> stored;
        QString idCardHotkey;
    };
    // The older "id_card_hotkey" is read once into "extract_hotkey_id_card" and goes: a
    // hand-edited "extract_hotkey_id_card" counts from then on.
    const Case cases[] = {
        {{{"id_card_hotkey", "alt+1"}, {"extract_hotkey_id_card", "alt+2"}}, "alt+1"},
        {{{"id_card_hotkey", "   "}, {"extract_hotkey_id_card", "alt+2"}}, "alt+2"},
        {{{"id_card_hotkey", "alt+1"}}, "alt+1"},
        {{{"extract_hotkey_id_card", "alt+2"}}, "alt+2"},
    };
    // Each case runs in new folders, so no case sees another's file.
    for (const Case &c : cases) {
        home().reset();
        seed(c.stored);
        {
            auto w = newWindow();
            EXPECT_EQ(w->controller()->settings().options().extractHotkey("id_card"), c.idCardHotkey);
        }
        QSettings s = storeNow();
        // After loading, the old key is gone from the file and its value sits under the new key.
        EXPECT_FALSE(s.contains("id_card_hotkey"));
        EXPECT_EQ(s.value("extract_hotkey_id_card").toString(), c.idCardHotkey);
    }

    home().reset();
    // No marker is seeded, so the one-time reset runs here too. coord_mode, a theme the window
    // lacks, a hotkey missing from the combo's list, and layout off with a strategy stored.
    seed({{"coord_mode", true},
          {"theme_mode", "dark"},
          {"hotkey", "ctrl+f9"},
          {"layout_mode", false},
          {"layout_strategy", "single_line"}});
    {
        auto w = newWindow();
        EXPECT_FALSE(w->controller()->settings().options().coord_mode);
        // Loading removes the key; the save that the new combo entry triggers writes it back off.
        EXPECT_FALSE(storeNow().value("coord_mode").toBool());
        EXPECT_EQ(w->controller()->settings().options().theme_mode, QStringLiteral("gray"));
        // The stored ctrl+f9 is added to the combo and selected, which brings it to six entries.
        EXPECT_EQ(w->probe().hotkeyCombo()->count(), 6);
        EXPECT_EQ(w->probe().hotkeyCombo()->currentText(), QStringLiteral("ctrl+f9"));
        // With layout off, the button still names the stored strategy, and its tooltip stays
        // generic.
        EXPECT_EQ(w->probe().layoutButton()->text(), QStringLiteral("单栏换行"));
        EXPECT_EQ(w->probe().layoutButton()->toolTip(), QStringLiteral("TBPU 排版算法"));
    }
    // The replaced theme is still in the file after the window has closed.
    EXPECT_EQ(storeNow().value("theme_mode").toString(), QStringLiteral("gray"));

    home().reset();
    // With layout on, the tooltip names the current strategy. always_on_top both checks the pin
    // button and sets the stays-on-top flag.
    seed({{"layout_mode", true}, {"layout_strategy", "single_code"}, {"always_on_top", true}});
    {
        auto w = newWindow();
        EXPECT_EQ(w->probe().layoutButton()->toolTip(), QStringLiteral("当前策略: 单栏缩进"));
        EXPECT_TRUE(w->probe().pinButton()->isChecked());
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    }
}

TEST_F(WindowCore, LoadingWritesBackTheHotkeyItTrimmedAndTheThemeItReplaced)
{
    // What loading replaced (blanks around the text hotkey, a theme the window does not have)
    // leaves the file as the window comes up, not only when it closes: whether or not the
    // hotkey needed mending.
    struct Case {
        // Labels the case in failure output.
        const char *name;
        QVariant storedHotkey;  // invalid: no key
        // The hotkey that loading should give.
        QString hotkey;
    };
    const Case cases[] = {
        {"hotkey with blanks", QStringLiteral(" alt+q "), QStringLiteral("alt+q")},
        {"hotkey already exact", QStringLiteral("ctrl+alt+s"), QStringLiteral("ctrl+alt+s")},
        {"no hotkey stored", QVariant(), QStringLiteral("ctrl+alt+s")},
    };
    for (const Case &c : cases) {
        home().reset();
        // The marker is seeded so the one-time reset stays out of it, and anything written back
        // comes from loading itself.
        QList<QPair<QString, QVariant>> stored{{"defaults_20260624_clean_ui_applied", true}, {"theme_mode", "dark"}};
        // An invalid QVariant leaves the hotkey key out of the store entirely.
        if (c.storedHotkey.isValid())
            stored.append({"hotkey", c.storedHotkey});
        seed(stored);
        // The window stays open while the file is read, so the write-back has to have happened at
        // start-up.
        auto w = newWindow();
        EXPECT_EQ(w->controller()->settings().options().hotkey, c.hotkey) << c.name;
        QFile file(home().settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray onDisk = file.readAll();
        EXPECT_TRUE(onDisk.contains("theme_mode=gray")) << c.name << "\n" << onDisk.toStdString();
        if (c.storedHotkey.isValid()) {
            // The trailing newline makes the match a whole value, so " alt+q " left untrimmed
            // wouldn't pass. With no stored hotkey, only the theme is checked.
            EXPECT_TRUE(onDisk.contains("hotkey=" + c.hotkey.toUtf8() + "\n")) << c.name << "\n"
                                                                               << onDisk.toStdString();
        }
    }
}

TEST_F(WindowCore, OptionsSurviveARestart)
{
    {
        auto w = newWindow();
        // Each edit goes through its own replace call, as separate changes in the settings dialog
        // would.
        changeOptions(w->controller(), [&](WindowOptions &o) { o.auto_save_path = home().root + "/saved"; });
        changeOptions(w->controller(), [&](WindowOptions &o) { o.layout_mode = true; });
        changeOptions(w->controller(), [&](WindowOptions &o) { o.layout_strategy = "single_para"; });
        changeOptions(w->controller(), [&](WindowOptions &o) { o.custom_api_key = "secret-key"; });
        changeOptions(w->controller(), [&](WindowOptions &o) { o.extractHotkeys["invoice"] = "ctrl+alt+f"; });
        // A change made through the hidden combo saves at once.
        w->probe().hotkeyCombo()->setCurrentText("alt+e");
        EXPECT_EQ(w->controller()->settings().options().hotkey, QStringLiteral("alt+e"));
        EXPECT_EQ(storeNow().value("hotkey").toString(), QStringLiteral("alt+e"));
    }
    // A second window on the same folders stands in for a restart.
    auto w = newWindow();
    EXPECT_EQ(w->controller()->settings().options().hotkey, QStringLiteral("alt+e"));
    EXPECT_EQ(w->probe().hotkeyCombo()->currentText(), QStringLiteral("alt+e"));
    EXPECT_EQ(w->controller()->settings().options().auto_save_path, home().root + "/saved");
    // The label shows a fixed prefix followed by the stored path.
    EXPECT_EQ(w->probe().saveLocationLabel()->text(), QStringLiteral("保存位置: ") + home().root + "/saved");
    EXPECT_TRUE(w->controller()->settings().options().layout_mode);
    EXPECT_EQ(w->controller()->settings().options().layout_strategy, "single_para");
    EXPECT_EQ(w->controller()->settings().options().custom_api_key, QStringLiteral("secret-key"));
    EXPECT_EQ(w->controller()->settings().options().extractHotkey("invoice"), QStringLiteral("ctrl+alt+f"));
    // Still owner-only after all these writes.
    EXPECT_TRUE(ownerOnly(home().settingsFile()));
}

// Only "custom" exactly selects the custom service. A service or strategy word this version
// does not know reads as its fallback, yet a save writes it back as it was stored.
TEST(WindowOptionsStore, ServiceAndStrategyWordsAreReadAsTheyStandAndKept)
{
    // The service word as stored, the service it selects, and a strategy word to round-trip.
    struct Case {
        const char *service;
        RecognitionService selected;
        const char *strategy;
    } const cases[] = {
        {"custom", RecognitionService::Custom, "table_grid"},
        {"local", RecognitionService::Local, "none"},
        {"Custom", RecognitionService::Local, "Single_line"},
        {"cloud", RecognitionService::Local, "smart"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A store of its own in a temporary folder, apart from the shared test home.
        QSettings store(dir.filePath("store.ini"), QSettings::IniFormat);
        // The marker is stored too, as in a store past its first start.
        store.setValue("defaults_20260624_clean_ui_applied", true);
        store.setValue("recognition_service_mode", QString::fromUtf8(c.service));
        store.setValue("layout_strategy", QString::fromUtf8(c.strategy));
        WindowOptions o = loadWindowOptions(store);
        EXPECT_EQ(o.recognitionService(), c.selected);
        // Flipping auto_copy gives the save a real change to write.
        o.auto_copy = !o.auto_copy;
        saveWindowOptions(store, o);
        // sync flushes to disk before a second QSettings reads the file.
        store.sync();
        QSettings reread(dir.filePath("store.ini"), QSettings::IniFormat);
        EXPECT_EQ(reread.value("recognition_service_mode").toString(), QString::fromUtf8(c.service));
        EXPECT_EQ(reread.value("layout_strategy").toString(), QString::fromUtf8(c.strategy));
    }
    // Default-constructed options select the local service and the multi-paragraph strategy.
    const WindowOptions defaults;
    EXPECT_EQ(defaults.recognitionService(), RecognitionService::Local);
    EXPECT_EQ(defaults.layout_strategy, "multi_para");
}

TEST(Autostart, ExecLineIsQuotedAndEscaped)
{
    struct Case {
        QString path, exec;
    };
    // The path is always wrapped in double quotes. Inside, a quote, $ or backtick gets a
    // backslash, and backslashes are then doubled once more for the desktop-entry string. So
    // back\slash becomes back\\\\slash, and "q" becomes \\"q\\". A % is doubled so it isn't read
    // as a field code.
    const Case cases[] = {
        {"/opt/karvo/Pellmor", R"("/opt/karvo/Pellmor")"},
        {"/home/a b/Pellmor", R"("/home/a b/Pellmor")"},
        {R"(/x/"q"/P)", R"("/x/\\"q\\"/P")"},
        {"/x/$HOME`id`/P", R"("/x/\\$HOME\\`id\\`/P")"},
        {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
        {"/x/100%/P", R"("/x/100%%/P")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Autostart::execLine(c.path), c.exec) << c.path.toStdString();
}

TEST_F(WindowCore, LaunchOnStartupWritesAndRemovesTheEntry)
{
    auto w = newWindow();
    // XDG_CONFIG_HOME points at the test config folder, so the entry lands in its autostart
    // folder.
    const QString entry = home().config + "/autostart/Karvo.desktop";
    EXPECT_EQ(Autostart::entryPath(), entry);
    changeOptions(w->controller(), [&](WindowOptions &o) { o.launch_on_startup = true; });
    // The option change alone isn't relied on; applyLaunchOnStartup is what writes the entry.
    w->controller()->settings().applyLaunchOnStartup();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(content.startsWith("[Desktop Entry]\n"));
    // The Exec line is built from the path of the running test binary and quoted by execLine.
    EXPECT_TRUE(content.contains("\nExec=" + Autostart::execLine(QCoreApplication::applicationFilePath()) + "\n"));
    file.close();
    changeOptions(w->controller(), [&](WindowOptions &o) { o.launch_on_startup = false; });
    w->controller()->settings().applyLaunchOnStartup();
    // Switching the option off and applying again deletes the entry file.
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(WindowCore, TheOneTimeResetAlsoRemovesTheAutostartEntry)
{
    // No marker, and the user had launch on startup on, with an entry already present.
    seed({{"launch_on_startup", true}});
    ASSERT_TRUE(Autostart::enable("/opt/karvo/Pellmor"));
    {
        auto w = newWindow();
        // The reset turns the option off and removes the existing entry along with it.
        EXPECT_FALSE(w->controller()->settings().options().launch_on_startup);
    }
    EXPECT_FALSE(Autostart::isEnabled());

    // Once the reset has run, an entry the user asked for stays.
    ASSERT_TRUE(Autostart::enable("/opt/karvo/Pellmor"));
    seed({{"launch_on_startup", true}});
    EXPECT_TRUE(newWindow()->controller()->settings().options().launch_on_startup);
    EXPECT_TRUE(Autostart::isEnabled());
}

namespace {

// lstat doesn't follow links, so a link reports its own mode. 07777 keeps the permission, setuid,
// setgid and sticky bits, and a missing path gives 0.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// True only for a link itself, dangling or not, never for what it points at.
bool isLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A file of the user's with these bytes and this mode.
void writeUsersFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // chmod after writing sets the exact mode whatever the umask took away at creation.
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A file of the user's that a link planted by someone else points at.
QString victimFile(const QTemporaryDir &dir, const QString &name = QStringLiteral("letter.txt"),
                   const QByteArray &bytes = "Dear diary")
{
    // Readable by all and writable by the owner, so a later change of mode or content shows up in
    // the checks.
    const QString victim = dir.filePath(name);
    writeUsersFile(victim, bytes, 0644);
    return victim;
}

}  // namespace

// With a umask that takes nothing away, what the window makes for itself is still private:
// another user could otherwise read the API keys, or edit the autostart entry's Exec line and
// run a command as the user at the next login.
TEST_F(WindowCore, UnderAnOpenUmaskTheWindowsOwnFilesArePrivate)
{
    // With umask 0 nothing is masked off, so only the modes the window asks for decide the result.
    // The umask is process-wide, so it is restored once the window is gone.
    const mode_t previous = ::umask(0);
    {
        auto w = newWindow();
        changeOptions(w->controller(), [&](WindowOptions &o) { o.launch_on_startup = true; });
        w->controller()->settings().applyLaunchOnStartup();
        // An explicit save, so the settings file exists when its mode is checked.
        w->controller()->settings().save();
    }
    ::umask(previous);
    // Both folders at 0700 and both files at 0600.
    EXPECT_EQ(modeOf(home().config + "/Vellant"), 0700u);
    EXPECT_EQ(modeOf(home().settingsFile()), 0600u);
    EXPECT_EQ(modeOf(home().config + "/autostart"), 0700u);
    EXPECT_EQ(modeOf(Autostart::entryPath()), 0600u);
}

// The user keeps the settings in a dotfiles repository and links them into place: the window
// reads and writes them there (the one-time reset does not run again), the link stays, and
// the file keeps the mode the user gave it.
TEST_F(WindowCore, SettingsTheUserLinkedIntoPlaceAreReadAndWrittenThrough)
{
    QTemporaryDir repo;
    const QString kept = repo.filePath(QStringLiteral("Quenby.ini"));
    // The file already carries the marker, so the reset won't overwrite auto_save. Its 0640 mode
    // has to survive the save.
    writeUsersFile(
        kept, "[General]\ndefaults_20260624_clean_ui_applied=true\nauto_save=true\ntable_hotkey=ctrl+alt+q\n", 0640);
    QDir().mkpath(home().config + "/Vellant");
    // symlink doesn't create parent folders, hence the mkpath just before.
    ASSERT_EQ(::symlink(QFile::encodeName(kept).constData(), QFile::encodeName(home().settingsFile()).constData()), 0);

    // stderr is captured to show that no "set aside" message was printed for a link the user made.
    testing::internal::CaptureStderr();
    {
        auto w = newWindow();
        EXPECT_TRUE(w->controller()->settings().options().auto_save);
        EXPECT_EQ(w->controller()->settings().options().table_hotkey, QStringLiteral("ctrl+alt+q"));
        changeOptions(w->controller(), [&](WindowOptions &o) { o.always_on_top = true; });
        w->controller()->settings().save();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("set aside"), std::string::npos) << said;
    EXPECT_TRUE(isLink(home().settingsFile()));
    // Read through the repository file: the new value and the old one are both there.
    QSettings written(kept, QSettings::IniFormat);
    EXPECT_TRUE(written.value("always_on_top").toBool());
    EXPECT_TRUE(written.value("auto_save").toBool());
    EXPECT_EQ(modeOf(kept), 0640u);
    // QDir::System is needed so dangling links would be listed too; no aside copy was made.
    EXPECT_TRUE(QDir(home().config + "/Vellant").entryList({"Quenby.broken_*"}, QDir::Files | QDir::System).isEmpty());
}

// Someone who could write to the folders (left open by an older version) replaced the files
// with links to one of the user's own files. Following them would re-mode that file and
// rewrite it as settings, or point the next login at whatever it holds. Only root can make a
// link of another user here; anyone can make one that leads nowhere, which is set aside too.
TEST_F(WindowCore, LinksAnotherUserCouldHavePlantedAreSetAsideNotFollowed)
{
    QTemporaryDir elsewhere;
    const QString victim = victimFile(elsewhere);
    // Only root can hand a link to another user with lchown. Anyone else plants a link whose
    // target doesn't exist.
    const bool root = ::geteuid() == 0;
    const std::string reason = root ? "is a symbolic link of another user" : "is a symbolic link that leads nowhere";
    QDir().mkpath(home().config + "/Vellant");
    QDir().mkpath(home().config + "/autostart");
    const auto plant = [&](const QString &where) {
        const QString to = root ? victim : victim + ".gone";
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(where).constData()), 0);
        if (root) {
            // lchown changes the owner of the link itself, leaving the target alone.
            ASSERT_EQ(::lchown(QFile::encodeName(where).constData(), 65534, 65534), 0);
        }
    };

    testing::internal::CaptureStderr();
    // Planted before the window starts, so loading meets it first.
    plant(home().settingsFile());
    {
        auto w = newWindow();
        w->controller()->settings().save();
        // Planted after the first start's clean-up, which removes an old entry anyway.
        plant(Autostart::entryPath());
        changeOptions(w->controller(), [&](WindowOptions &o) { o.launch_on_startup = true; });
        w->controller()->settings().applyLaunchOnStartup();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // What the links led to is left as it was: same bytes, same mode, and the missing target never
    // created.
    EXPECT_EQ(fileBytes(victim), QByteArray("Dear diary"));
    EXPECT_EQ(modeOf(victim), 0644u);
    EXPECT_FALSE(QFile::exists(victim + ".gone"));
    // The report names the tag, the path and the reason, then where the link was moved.
    EXPECT_NE(said.find("[settings] " + home().settingsFile().toStdString() + " " + reason + "; set aside as "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("[autostart] " + Autostart::entryPath().toStdString() + " " + reason + "; set aside as "),
              std::string::npos)
        << said;
    // In both places a regular private file of the window's own now stands.
    for (const QString &file : {home().settingsFile(), Autostart::entryPath()}) {
        EXPECT_FALSE(isLink(file)) << file.toStdString();
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    }
    // The new settings file was written through to the end, marker included.
    EXPECT_TRUE(storeNow().value("defaults_20260624_clean_ui_applied").toBool());
    EXPECT_TRUE(fileBytes(Autostart::entryPath()).startsWith("[Desktop Entry]\n"));
    // Kept aside as they were, still links.
    const QStringList aside =
        QDir(home().config + "/Vellant").entryList({"Quenby.broken_*.ini"}, QDir::Files | QDir::System);
    // Exactly one aside copy, kept as the link it was.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(isLink(home().config + "/Vellant/" + aside.first()));
}

// A folder of the program's left open to others (by an older version, or a umask of 000) may
// hold a link planted while it was open, to a file of the user's: here one holding a JSON
// array, which would pass for a history. The link is judged with the folder as it was found,
// not as the program makes it (the settings and history folders are tightened before the
// file is read; the autostart folder is the desktop's and stays as it is): it is set aside,
// what it leads to is never read, rewritten or re-moded, and a private file of the program's
// own takes its place.
TEST_F(WindowCore, ALinkPlantedInAFolderFoundOpenIsSetAsideWhateverTheFile)
{
    struct Case {
        const char *what;
        // A function, because the path depends on the home as it is after each case's reset.
        std::function<QString()> file;  // where it is in the home of the case
        std::function<void(TestWindow &)> use;
        std::string tag;
        std::string reason;
    };
    // The autostart reason reads differently because that folder is judged as it is now, not as it
    // was found.
    const std::string foundOpen = "is a symbolic link in a folder others could write to";
    const QList<Case> cases = {
        {"the settings, when the window starts", [] { return home().settingsFile(); },
         [](TestWindow &w) { w.controller()->settings().save(); }, "files", foundOpen},
        {"the history, when a result is shown", [] { return historyFilePath(); },
         [](TestWindow &w) {
             // The result needs an image, since a result without one is not recorded in the
             // history.
             QImage image(40, 20, QImage::Format_RGB32);
             image.fill(Qt::gray);
             w.controller()->results().showText(QStringLiteral("Card 6222 0000 1111 2222"), {},
                                                QPixmap::fromImage(image));
             // Waits for the history write to finish before the window closes and the checks run.
             w.controller()->history().waitUntilWritten();
         },
         "files", foundOpen},
        {"the autostart entry, when starting with the session is switched on", [] { return Autostart::entryPath(); },
         [](TestWindow &w) {
             changeOptions(w.controller(), [&](WindowOptions &o) { o.launch_on_startup = true; });
             w.controller()->settings().applyLaunchOnStartup();
         },
         "autostart", "is a symbolic link in a folder others can write to"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        home().reset();
        const QString file = c.file();
        QTemporaryDir elsewhere;
        // The victim holds an empty JSON array, which would pass for a history file.
        const QString victim = victimFile(elsewhere, QStringLiteral("notes.json"), "[]");
        const QString folder = QFileInfo(file).path();
        ASSERT_TRUE(QDir().mkpath(folder));
        // Made world-writable to stand for a folder found open.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(file).constData()), 0);
        // A user who has started the program before: the first start's reset, which takes an
        // old autostart entry away whatever it is, has run.
        if (c.tag == "autostart")
            seed({{"defaults_20260624_clean_ui_applied", true}});

        testing::internal::CaptureStderr();
        {
            auto w = newWindow();
            c.use(*w);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fileBytes(victim), QByteArray("[]"));
        EXPECT_EQ(modeOf(victim), 0644u);
        EXPECT_NE(said.find("[" + c.tag + "] " + file.toStdString() + " " + c.reason + "; set aside as "),
                  std::string::npos)
            << said;
        EXPECT_FALSE(isLink(file));
        EXPECT_EQ(modeOf(file), 0600u);
        const QStringList aside =
            QDir(folder).entryList({QFileInfo(file).completeBaseName() + ".broken_*"}, QDir::Files | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(isLink(folder + "/" + aside.first()));
    }
}

// With the configuration folder open to others, another user who made "Vellant" first would
// be handed the settings, API keys among them, and could replace them later. The window does
// not use that folder: it says so and runs on its defaults, writing nothing there. Only root
// can make a folder of another user here.
TEST_F(WindowCore, ASettingsFolderAnotherUserMadeIsNotUsed)
{
    // Without root, a folder of another user can't be made, so the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    const QString theirs = home().config + "/Vellant";
    // The config folder becomes world-writable and sticky, so another user could have made a
    // folder there.
    ASSERT_EQ(::chmod(QFile::encodeName(home().config).constData(), 01777), 0);
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    // uid and gid 65534 give the folder to another account.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);

    testing::internal::CaptureStderr();
    {
        auto w = newWindow();
        changeOptions(w->controller(), [&](WindowOptions &o) { o.custom_api_key = QStringLiteral("sk-secret"); });
        w->controller()->settings().save();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[files] " + theirs.toStdString() +
                        " belongs to another user, who could read or replace what is kept there; not used\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("[settings] " + home().settingsFile().toStdString() +
                        " cannot be used; options are not kept this time\n"),
              std::string::npos)
        << said;
    // Nothing at all, hidden entries included, was written into the other user's folder.
    EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    // Its mode is left untouched as well.
    EXPECT_EQ(modeOf(theirs), 0777u);
}

TEST_F(WindowCore, EngineFailureIsReportedAndTheWindowStillOpens)
{
    // As the expectations show, the closer records each modal dialog it dismisses as title|text.
    ModalCloser closer;
    // An empty shared_ptr from the starter stands for an engine that failed to start.
    auto w = std::make_unique<TestWindow>([] { return std::shared_ptr<EngineHolder>(); });
    EXPECT_FALSE(w->controller()->work().engine());
    // Exactly one error dialog was shown during construction.
    EXPECT_EQ(closer.seen, QStringList{"错误|初始化 OCR 引擎失败"});
    EXPECT_EQ(w->probe().statusText(), QStringLiteral("OCR 引擎初始化失败"));
    EXPECT_EQ(w->probe().saveLocationLabel()->text(), QStringLiteral("OCR 引擎初始化失败"));
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), 60000));

    // Captures refuse with a warning and leave no request behind.
    w->onTableScreenshotClicked();
    EXPECT_FALSE((w->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(closer.seen.last(), QStringLiteral("警告|OCR 引擎未初始化"));
}

// ---------------------------------------------------------------------------------------
// Result display

namespace {

// The default box holds eight ints, four corner points. angleScore is always 0.5, which the
// expected texts below rely on.
OcrBlock block(const std::string &text, std::vector<int> box = {1, 2, 3, 4, 5, 6, 7, 8}, int angle = 0,
               float score = 0.95f)
{
    OcrBlock b;
    b.text = text;
    b.box = std::move(box);
    b.angle = angle;
    b.score = score;
    b.angleScore = 0.5f;
    return b;
}

}  // namespace

TEST(ResultText, JoinsTextAndEnds)
{
    // The ends give "a" plus a space, then "b" with nothing after it. The expected "a b" shows the
    // empty middle block adds nothing between them.
    std::vector<OcrBlock> blocks{block("a"), block(""), block("b")};
    blocks[0].end = " ";
    blocks[2].end = "";
    EXPECT_EQ(ResultPresenter::shownBlockText(blocks), QStringLiteral("a b"));
}

TEST(ResultText, OrientationNames)
{
    // Only 0 and 1 have names; every other value, negatives included, reads as unknown.
    EXPECT_EQ(ResultPresenter::orientationName(0), QStringLiteral("0°"));
    EXPECT_EQ(ResultPresenter::orientationName(1), QStringLiteral("180°"));
    for (int other : {2, 3, 7, -1})
        EXPECT_EQ(ResultPresenter::orientationName(other), QStringLiteral("未知")) << other;
}

TEST(ResultText, CoordinateView)
{
    // Three blocks: a full box with angle 1, an empty text, and a box of only two ints.
    const ResultPresenter::BlocksView view =
        ResultPresenter::buildBlocksView({block("第一行", {1, 2, 3, 4, 5, 6, 7, 8}, 1),
                                          block("", {9, 9, 9, 9, 9, 9, 9, 9}), block("no box %1", {1, 2})});
    // The plain text skips the empty block, and "%1" stays literal rather than being filled in as
    // an argument.
    EXPECT_EQ(view.plain, QStringLiteral("第一行\nno box %1"));
    // The details list only blocks with a full eight-int box, numbered 1 and 2. Scores print with
    // four decimals, and angle 1 prints as 180°.
    EXPECT_EQ(view.shown, QStringLiteral("识别结果:\n第一行\nno box %1\n\n详细信息:\n"
                                         "文本块 1: 第一行\n  置信度: 0.9500\n  坐标: (1,2) - (3,4) - (5,6) - (7,8)\n"
                                         "  角度: 180° (置信度: 0.5000)\n\n"
                                         "文本块 2: \n  置信度: 0.9500\n  坐标: (9,9) - (9,9) - (9,9) - (9,9)\n"
                                         "  角度: 0° (置信度: 0.5000)"));
    // Without any full box there is no heading at all.
    EXPECT_EQ(ResultPresenter::buildBlocksView({block("x", {1, 2, 3})}).shown, QStringLiteral("x"));
}

TEST_F(WindowCore, ShowTextResultAsPlainTextCopiedAndSaved)
{
    auto w = newWindow();
    // Copy on and save off, so the status reports the copy.
    changeOptions(w->controller(), [&](WindowOptions &o) {
        o.auto_copy = true;
        o.auto_save = false;
    });
    const QString html = QStringLiteral("<b>bold</b> text");
    w->controller()->results().showText(html, {}, QPixmap());
    // The result box shows the markup as text.
    EXPECT_EQ(w->probe().resultEdit()->toPlainText(), html);  // the tags are shown, not applied
    EXPECT_EQ(w->probe().statusText(), QStringLiteral("识别完成 (已复制到剪贴板)"));
    EXPECT_EQ(QApplication::clipboard()->text(), html);
    // No image: nothing recorded.
    QJsonArray entries;
    // Waits for the history before reading, so an empty list means nothing was recorded.
    w->controller()->history().waitUntilWritten();
    features::HistoryStore().read(entries);
    EXPECT_TRUE(entries.isEmpty());

    changeOptions(w->controller(), [&](WindowOptions &o) {
        o.auto_copy = false;
        o.auto_save = true;
        o.auto_save_path = home().root + "/autosave";
    });
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QPixmap picture = QPixmap::fromImage(image);
    // The padding is trimmed before the text is shown and saved.
    w->controller()->results().showText(QStringLiteral("  第二个结果  "), {}, picture);
    EXPECT_EQ(w->probe().resultEdit()->toPlainText(), QStringLiteral("第二个结果"));
    EXPECT_EQ(w->probe().statusText(), QStringLiteral("已保存"));
    w->controller()->history().waitUntilWritten();
    features::HistoryStore().read(entries);
    ASSERT_EQ(entries.size(), 1);
    // The history entry points at the saved text file, whose bytes are the trimmed text.
    const QString textPath = entries[0].toObject().value("text").toString();
    QFile saved(textPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << textPath.toStdString();
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), QStringLiteral("第二个结果"));

    // A blank result changes only the status; the box keeps the previous text and the history gets
    // no new entry.
    w->controller()->results().showText(QStringLiteral("   \n  "), {}, picture);
    EXPECT_EQ(w->probe().statusText(), QStringLiteral("识别完成(空)"));
    EXPECT_EQ(w->probe().resultEdit()->toPlainText(), QStringLiteral("第二个结果"));
    w->controller()->history().waitUntilWritten();
    features::HistoryStore().read(entries);
    EXPECT_EQ(entries.size(), 1);
}

TEST_F(WindowCore, ShowBlocksResultCountsEveryBlock)
{
    auto w = newWindow();
    // Copy off, so the status carries the block count without the clipboard note.
    changeOptions(w->controller(), [&](WindowOptions &o) { o.auto_copy = false; });
    // The count includes the empty text and the empty box. The plain part keeps only blocks with
    // text, and the heading appears because one block has a full box.
    w->controller()->results().showBlocks({block("a"), block("", {1, 2, 3, 4, 5, 6, 7, 8}), block("c", {})}, QPixmap());
    EXPECT_EQ(w->probe().statusText(), QStringLiteral("识别完成 (3 个文本块)"));
    EXPECT_TRUE(w->probe().resultEdit()->toPlainText().startsWith(QStringLiteral("识别结果:\na\nc\n\n详细信息:\n")));
    EXPECT_EQ(w->controller()->results().lastBlocks().size(), 3u);
}

TEST_F(WindowCore, ExtractionMenuStartsACaptureForItsType)
{
    auto w = newWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 60000));
    QAction *invoice = nullptr;
    // Takes the invoice submenu's first entry, screenshot extraction.
    for (QAction *a : w->probe().extractButton()->menu()->actions())
        if (a->text() == QStringLiteral("发票"))
            invoice = a->menu()->actions().first();
    ASSERT_TRUE(invoice);
    // Triggering hides the window and records an extraction capture for the invoice type.
    invoice->trigger();
    EXPECT_TRUE((w->controller()->capture().purpose() == CaptureFlow::Purpose::Extraction));
    EXPECT_EQ(w->controller()->capture().docType(), QStringLiteral("invoice"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->controller()->capture().inProgress());

    // A table request in the meantime cannot retarget the pending capture.
    w->onTableScreenshotClicked();
    EXPECT_FALSE((w->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    EXPECT_EQ(w->controller()->capture().docType(), QStringLiteral("invoice"));

    // There is no screen to grab here: the window comes back, says why, and drops the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 60000));
    EXPECT_TRUE(w->probe().noticeText().startsWith(QStringLiteral("截图失败")))
        << w->probe().noticeText().toStdString();
    // After the failure the pending request is fully cleared: purpose, type and in-progress flag.
    EXPECT_FALSE((w->controller()->capture().purpose() == CaptureFlow::Purpose::Extraction));
    EXPECT_TRUE(w->controller()->capture().docType().isEmpty());
    EXPECT_FALSE(w->controller()->capture().inProgress());
}

TEST_F(WindowCore, BaseFontSizeInPixels)
{
    // The application font is process-wide, so it is saved here and restored at the end.
    const QFont original = QApplication::font();
    struct Case {
        double points;
        int pixels;
        int expected;
    };
    // The expected pixel sizes equal the points times 4/3, so 9 gives 12 and 10.5 gives 14. A font
    // set in pixels is taken as it is.
    for (const Case c : {Case{9.0, 0, 12}, Case{10.5, 0, 14}, Case{0, 15, 15}}) {
        QFont font = original;
        if (c.pixels > 0)
            font.setPixelSize(c.pixels);
        else
            font.setPointSizeF(c.points);
        QApplication::setFont(font);
        // Each window is made after setFont, so it reads that case's font, and it is destroyed at
        // the end of the statement.
        EXPECT_EQ(newWindow()->probe().baseFontPx(), c.expected) << c.points << " pt / " << c.pixels << " px";
    }
    QApplication::setFont(original);
}
