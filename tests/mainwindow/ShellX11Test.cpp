// The window's shell on a real X server: global hotkeys pressed through XTest, a combination
// already held by another client, a paste of an image that another program put on the
// clipboard, a drop through the toolkit's drag and drop, and closing without a tray.
#include "../capture/XInput.h"
#include "FakeEngine.h"
#include "KeyRepeat.h"
#include "ModalDriver.h"
#include "TestEnv.h"

#include "capture/ScreenshotDialog.h"
#include "dialogs/HotkeyCaptureDialog.h"
#include "dialogs/SettingsDialog.h"
#include "http/OcrHttpServer.h"
#include "settings/HotkeyText.h"
#include "TestWindow.h"
#include "mainwindow/options/HotkeyRegistry.h"
#include "platform/GlobalHotkeys.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace xinput;

namespace {

TestHome &home()
{
    static TestHome h;
    return h;
}

FakeEngineLog &engineLog()
{
    static FakeEngineLog log;
    return log;
}

quint32 mods(const char *text, quint32 *key)
{
    quint32 m = 0;
    EXPECT_TRUE(parseHotkey(QString::fromLatin1(text), m, *key)) << text;
    return m;
}

// Presses then releases a combination, holding it for a while.
void hold(const QString &combo, double seconds)
{
    run({QStringLiteral("keydown"), combo, QStringLiteral("sleep"), QString::number(seconds), QStringLiteral("keyup"),
         combo});
}

// Every key pressed so far has reached this process on each connection that grabbed it: a
// marker combination grabbed by a client of its own comes in after them, since the server
// hands events out in the order it took them. Proves that a key did not start anything.
void expectAllKeysIn()
{
    GlobalHotkeys marker;
    QSignalSpy spy(&marker, &GlobalHotkeys::activated);
    quint32 code = 0;
    const quint32 m = mods("alt+shift+f9", &code);
    ASSERT_TRUE(marker.registerHotkey(1, m, code));
    key(QStringLiteral("alt+shift+F9"));
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; })) << "the marker key never came";
    // The connections written to before the marker's are readable by now.
    QCoreApplication::processEvents();
}

TEST(GlobalHotkeysX11, PressesReachTheGrabWhateverTheLockKeys)
{
    GlobalHotkeys hotkeys;
    QSignalSpy spy(&hotkeys, &GlobalHotkeys::activated);
    quint32 code = 0;
    const quint32 m = mods("ctrl+alt+k", &code);
    int error = 0;
    ASSERT_TRUE(hotkeys.registerHotkey(7, m, code, &error)) << error;
    EXPECT_TRUE(hotkeys.isRegistered(7));

    key(QStringLiteral("ctrl+alt+k"));
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).toInt(), 7);

    // Caps Lock and Num Lock count as modifiers to the server; the hotkey must not care.
    for (const char *lock : {"Caps_Lock", "Num_Lock"}) {
        const int before = spy.count();
        key(QString::fromLatin1(lock));
        key(QStringLiteral("ctrl+alt+k"));
        key(QString::fromLatin1(lock));
        EXPECT_TRUE(waitFor([&] { return spy.count() == before + 1; })) << lock;
    }

    // Other modifiers make another combination.
    const int before = spy.count();
    key(QStringLiteral("ctrl+alt+shift+k"));
    key(QStringLiteral("ctrl+k"));
    expectAllKeysIn();
    EXPECT_EQ(spy.count(), before);

    EXPECT_TRUE(hotkeys.unregisterHotkey(7));
    EXPECT_FALSE(hotkeys.unregisterHotkey(7));
    key(QStringLiteral("ctrl+alt+k"));
    expectAllKeysIn();
    EXPECT_EQ(spy.count(), before);
}

TEST(GlobalHotkeysX11, HoldingDownReportsOnce)
{
    GlobalHotkeys hotkeys;
    QSignalSpy spy(&hotkeys, &GlobalHotkeys::activated);
    quint32 code = 0;
    const quint32 m = mods("alt+f7", &code);
    ASSERT_TRUE(hotkeys.registerHotkey(1, m, code));
    KeyRepeat repeat;
    hold(QStringLiteral("alt+F7"), 1.2);
    expectAllKeysIn();
    EXPECT_EQ(spy.count(), 1);
    // Without the no-repeat bit the key repeat comes through, when the server repeats.
    ASSERT_TRUE(hotkeys.unregisterHotkey(1));
    ASSERT_TRUE(hotkeys.registerHotkey(1, m & ~GlobalHotkeys::NoRepeat, code));
    spy.clear();
    hold(QStringLiteral("alt+F7"), 1.2);
    expectAllKeysIn();
    EXPECT_GE(spy.count(), 1);
    std::printf("repeats while held without the no-repeat bit: %d\n", spy.count());
}

TEST(GlobalHotkeysX11, GrabsFollowTheirKeysToANewKeyboardMap)
{
    GlobalHotkeys hotkeys;
    QSignalSpy spy(&hotkeys, &GlobalHotkeys::activated);
    quint32 code = 0;
    const quint32 m = mods("ctrl+alt+k", &code);
    ASSERT_TRUE(hotkeys.registerHotkey(5, m, code));
    // Dvorak puts k on another key; xdotool presses whichever key now gives k. The grab moves
    // once the hotkeys' connection has heard of the new map: until then a press may go to
    // the old key's grab, so the combination is pressed until one reaches it.
    const auto pressUntilSeen = [&] {
        const int before = spy.count();
        return waitFor([&] {
            key(QStringLiteral("ctrl+alt+k"));
            return spy.count() > before;
        });
    };
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"),
                                {QStringLiteral("us"), QStringLiteral("-variant"), QStringLiteral("dvorak")}),
              0);
    EXPECT_TRUE(pressUntilSeen()) << "the grab did not follow k to its Dvorak key";
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    EXPECT_TRUE(pressUntilSeen()) << "the grab did not follow k back";
}

TEST(GlobalHotkeysX11, ACombinationHasOneOwner)
{
    quint32 code = 0;
    const quint32 m = mods("ctrl+alt+j", &code);
    GlobalHotkeys first;
    ASSERT_TRUE(first.registerHotkey(1, m, code));

    // Another client (its own connection) is refused by the server.
    GlobalHotkeys other;
    int error = 0;
    EXPECT_FALSE(other.registerHotkey(1, m, code, &error));
    EXPECT_EQ(error, GlobalHotkeys::ErrorAccess);
    EXPECT_FALSE(other.isRegistered(1));

    // The same client under a second id is refused too, and the first id keeps working.
    error = 0;
    EXPECT_FALSE(first.registerHotkey(2, m, code, &error));
    EXPECT_EQ(error, GlobalHotkeys::ErrorAccess);
    EXPECT_FALSE(first.registerHotkey(1, m, code + 1, &error));
    EXPECT_EQ(error, GlobalHotkeys::ErrorIdInUse);
    EXPECT_FALSE(first.registerHotkey(3, m, 0x2C, &error));
    EXPECT_EQ(error, GlobalHotkeys::ErrorNoKey);
    // Ctrl+Alt+F5 switches consoles; Alt+F5 is an ordinary combination.
    quint32 f5 = 0;
    const quint32 ctrlAlt = mods("ctrl+alt+f5", &f5);
    EXPECT_FALSE(first.registerHotkey(4, ctrlAlt, f5, &error));
    EXPECT_EQ(error, GlobalHotkeys::ErrorReserved);
    const quint32 alt = mods("alt+f5", &f5);
    EXPECT_TRUE(first.registerHotkey(4, alt, f5, &error)) << error;
    QSignalSpy spy(&first, &GlobalHotkeys::activated);
    QSignalSpy otherSpy(&other, &GlobalHotkeys::activated);
    key(QStringLiteral("ctrl+alt+j"));
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(otherSpy.count(), 0);

    // Once the owner lets go, the other client can have it.
    EXPECT_TRUE(first.unregisterHotkey(1));
    EXPECT_TRUE(other.registerHotkey(1, m, code, &error)) << error;
}

TEST(HotkeyCaptureX11, RealKeyPressesBecomeTexts)
{
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("ctrl+shift+1"), QStringLiteral("ctrl+shift+1")},
        {QStringLiteral("super+k"), QStringLiteral("win+k")},
        {QStringLiteral("alt+F5"), QStringLiteral("alt+f5")},
        {QStringLiteral("ctrl+alt+shift+z"), QStringLiteral("ctrl+alt+shift+z")},
    };
    for (const auto &c : cases) {
        HotkeyCaptureDialog dialog(nullptr, QStringLiteral("请直接按新的文字识别热键"));
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(waitForFocus(&dialog));
        // Held, the keyboard's combinations reach the dialog before the window manager's.
        ASSERT_TRUE(waitFor([&] { return dialog.holdsKeyboard(); }));
        key(c.first);
        EXPECT_TRUE(waitFor([&] { return dialog.result() == QDialog::Accepted; })) << c.first.toStdString();
        EXPECT_EQ(dialog.hotkey(), c.second);
    }
}

class WindowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        home().reset();
        engineLog().calls = 0;
    }
    void open()
    {
        window = std::make_unique<TestWindow>([this] {
            auto engine = std::make_shared<FakeEngine>(engineLog());
            fake = engine.get();
            return engine;
        });
        window->move(40, 40);
        window->show();
        window->activateWindow();
        // Placed by the window manager and taking input.
        ASSERT_TRUE(waitForFocus(window.get()));
    }
    void TearDown() override { window.reset(); }

    // Cancels the capture overlay that a hotkey opened and waits for the window to return.
    void cancelOverlay()
    {
        ASSERT_TRUE(waitFor([&] {
            return window->probe().captureWindows()->overlay() &&
                   window->probe().captureWindows()->overlay()->isActiveWindow();
        }));
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(waitFor([&] { return !window->probe().captureWindows()->overlay() && window->isVisible(); }));
    }

    std::unique_ptr<TestWindow> window;
    FakeEngine *fake = nullptr;
};

TEST_F(WindowX11, HotkeysStartTheirCaptures)
{
    open();
    EXPECT_TRUE(window->controller()->hotkeys().registry().textRegistered());
    EXPECT_TRUE(window->controller()->hotkeys().registry().tableRegistered());
    EXPECT_TRUE(window->controller()->hotkeys().registry().isRegistered(20));  // id card, ctrl+alt+i by default

    key(QStringLiteral("ctrl+alt+t"));
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); })) << "the table hotkey did nothing";
    EXPECT_TRUE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    cancelOverlay();

    key(QStringLiteral("ctrl+alt+i"));
    ASSERT_TRUE(waitFor([&] { return window->probe().captureWindows()->overlay() != nullptr; }));
    EXPECT_TRUE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Extraction));
    EXPECT_EQ(window->controller()->capture().docType(), QStringLiteral("id_card"));
    cancelOverlay();

    key(QStringLiteral("ctrl+alt+s"));
    ASSERT_TRUE(waitFor([&] { return window->probe().captureWindows()->overlay() != nullptr; }));
    EXPECT_FALSE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    EXPECT_FALSE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Extraction));
    cancelOverlay();

    // A changed text hotkey answers at once; the old one is free again.
    window->probe().hotkeyCombo()->setCurrentText(QStringLiteral("alt+q"));
    EXPECT_TRUE(window->controller()->hotkeys().registry().textRegistered());
    key(QStringLiteral("ctrl+alt+s"));
    expectAllKeysIn();
    EXPECT_FALSE(window->controller()->capture().inProgress());
    key(QStringLiteral("alt+q"));
    ASSERT_TRUE(waitFor([&] { return window->probe().captureWindows()->overlay() != nullptr; }));
    cancelOverlay();

    // Two document types with one combination: the first in table order has it.
    changeOptions(window->controller(),
                  [&](WindowOptions &o) { o.setExtractHotkey(QStringLiteral("plate"), QStringLiteral("ctrl+alt+i")); });
    QMetaObject::invokeMethod(window.get(), [this] { window->onHotkeyChanged(0); });
    EXPECT_TRUE(window->controller()->hotkeys().registry().isRegistered(20));
    EXPECT_FALSE(window->controller()->hotkeys().registry().isRegistered(27));
}

// What the X server shows of a top-level window, frame included.
bool saveScreenOf(QWidget *window, const QString &path)
{
    const QRect frame = shownFrame(window);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(path);
}

// A "/screenshot" of the window's own HTTP service, answered by curl while the window's
// thread goes on serving; status and body come back in one text.
class ScreenshotRequest {
public:
    explicit ScreenshotRequest(quint16 port)
    {
        curl_.start(QStringLiteral("curl"), {"-s", "-o", "-", "-w", "\n%{http_code}", "--data-binary", "",
                                             QStringLiteral("http://127.0.0.1:%1/screenshot").arg(port)});
        curl_.waitForStarted();
    }
    bool done() const { return curl_.state() == QProcess::NotRunning; }
    // The body, a line end and the status.
    QByteArray answer()
    {
        EXPECT_TRUE(waitFor([&] { return done(); }));
        return curl_.readAllStandardOutput();
    }

private:
    QProcess curl_;
};

// The overlays open on the screen, whoever opened them.
int overlaysShown()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<ScreenshotDialog *>(w) && w->isVisible() ? 1 : 0;
    return n;
}

// One screen, one overlay: the window's capture and its HTTP service's "/screenshot" take the
// same screen, and whichever comes second is turned away, the service with its refusal.
TEST_F(WindowX11, OneOverlayBetweenTheHotkeyAndTheService)
{
    open();
    {
        // The window says that its service runs.
        ModalDriver driver;
        driver.then([](QWidget *box) { box->close(); });
        window->controller()->http().start(0);
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(", ").toStdString();
    }
    ASSERT_NE(window->controller()->http().server(), nullptr);
    const quint16 port = window->controller()->http().server()->port();

    // The hotkey's overlay first: the request meets it open and is refused at once.
    key(QStringLiteral("ctrl+alt+s"));
    ASSERT_TRUE(waitFor([&] {
        return window->probe().captureWindows()->overlay() &&
               window->probe().captureWindows()->overlay()->isActiveWindow();
    }));
    ScreenshotDialog *windowsOverlay = window->probe().captureWindows()->overlay();
    ScreenshotRequest refused(port);
    EXPECT_EQ(refused.answer(), QByteArray("{\"code\":1,\"msg\":\"screenshot already in progress\"}\n503"));
    EXPECT_EQ(overlaysShown(), 1);
    EXPECT_EQ(window->probe().captureWindows()->overlay(), windowsOverlay);
    cancelOverlay();

    // Also from the moment the window starts stepping aside, before its overlay is shown.
    window->controller()->capture().startScreenshot(CaptureFlow::Mode::Rect);
    ASSERT_FALSE(window->probe().captureWindows()->overlay());
    ScreenshotRequest early(port);
    EXPECT_EQ(early.answer(), QByteArray("{\"code\":1,\"msg\":\"screenshot already in progress\"}\n503"));
    cancelOverlay();
    EXPECT_EQ(overlaysShown(), 0);

    // The service's overlay first: the hotkey then leaves the window where it is. The route
    // runs its overlay in a loop of its own, inside this thread's wait for the answer, so
    // what happens meanwhile is driven from a timer that runs in that loop.
    QSignalSpy asked(&window->controller()->hotkeys(), &HotkeyControl::textCaptureAsked);
    enum Step { AwaitOverlay, AwaitHotkey, Done } step = AwaitOverlay;
    ScreenshotDialog *servicesOverlay = nullptr;
    bool windowStayed = false, idle = false, sameOverlay = false;
    int overlaysAfterHotkey = -1;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ScreenshotDialog *open = window->probe().captureWindows()->overlay();
        if (step == AwaitOverlay && open && open->isActiveWindow()) {
            servicesOverlay = open;
            key(QStringLiteral("ctrl+alt+s"));
            step = AwaitHotkey;
        } else if (step == AwaitHotkey && asked.count() == 1) {
            // A capture the hotkey started would have hidden the window at once.
            windowStayed = window->isVisible();
            idle = window->controller()->capture().state() == CaptureFlow::State::Idle;
            overlaysAfterHotkey = overlaysShown();
            sameOverlay = window->probe().captureWindows()->overlay() == servicesOverlay;
            key(QStringLiteral("Escape"));
            step = Done;
        }
        // Only ends a wait for something that is not coming, so the test fails instead of hanging.
        if (step == Done || clock.elapsed() > 60000) {
            driver.stop();
            if (step != Done && open)
                open->cancelSelection();
        }
    });
    driver.start();
    ScreenshotRequest served(port);
    EXPECT_EQ(served.answer(), QByteArray("{\"code\":1,\"msg\":\"screenshot cancelled\"}\n200"));
    ASSERT_EQ(step, Done);
    EXPECT_NE(servicesOverlay, nullptr);
    EXPECT_TRUE(windowStayed);
    EXPECT_TRUE(idle);
    EXPECT_EQ(overlaysAfterHotkey, 1);
    EXPECT_TRUE(sameOverlay);
    EXPECT_EQ(window->probe().captureWindows()->overlay(), nullptr);

    // With the screen free again, the hotkey captures as before.
    key(QStringLiteral("ctrl+alt+s"));
    cancelOverlay();
}

TEST_F(WindowX11, AHotkeyHeldElsewhereIsSkippedMarkedAndAnnouncedOnce)
{
    quint32 keyCode = 0;
    const quint32 m = mods("ctrl+alt+s", &keyCode);
    GlobalHotkeys elsewhere;
    ASSERT_TRUE(elsewhere.registerHotkey(1, m, keyCode));
    open();
    EXPECT_FALSE(window->controller()->hotkeys().registry().textRegistered());
    EXPECT_TRUE(window->controller()->hotkeys().registry().tableRegistered());
    key(QStringLiteral("ctrl+alt+t"));
    ASSERT_TRUE(waitFor([&] { return window->probe().captureWindows()->overlay() != nullptr; }));
    cancelOverlay();

    // The hint does not advertise it as working, and the user was told why.
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("文字 ctrl+alt+s(未生效)")))
        << window->probe().hotkeyHintText().toStdString();
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("表格 ctrl+alt+t   ")))
        << window->probe().hotkeyHintText().toStdString();
    EXPECT_TRUE(window->probe().hotkeyHintLabel()->toolTip().contains(QStringLiteral("ctrl+alt+s 已被其他程序占用")));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("快捷键未生效：文字识别 ctrl+alt+s 已被其他程序占用"));

    // Registering anew (another row changed) does not say it again; a new clash, between two
    // of our own rows, is said once and named as such.
    QStringList notices;
    QObject::connect(&window->controller()->results(), &ResultPresenter::noticeRaised, window.get(),
                     [&](const QString &text) { notices << text; });
    window->controller()->settings().setHotkeyOfRow(QStringLiteral("table"), QStringLiteral("alt+shift+y"));
    window->controller()->settings().setHotkeyOfRow(QStringLiteral("plate"), QStringLiteral("ctrl+alt+i"));
    window->controller()->settings().setHotkeyOfRow(QStringLiteral("table"), QStringLiteral("alt+shift+u"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("快捷键未生效：车牌提取 ctrl+alt+i 已用于身份证提取")});
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("车牌 ctrl+alt+i(未生效)")));
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("文字 ctrl+alt+s(未生效)")));

    // Once the other program lets go, registering anew takes it and the mark goes.
    ASSERT_TRUE(elsewhere.unregisterHotkey(1));
    window->controller()->settings().setHotkeyOfRow(QStringLiteral("plate"), QStringLiteral("无"));
    EXPECT_TRUE(window->controller()->hotkeys().registry().textRegistered());
    EXPECT_FALSE(window->probe().hotkeyHintText().contains(QStringLiteral("未生效")))
        << window->probe().hotkeyHintText().toStdString();
    EXPECT_EQ(window->probe().hotkeyHintLabel()->toolTip(), window->probe().hotkeyHintText());
    const QString shot = QStringLiteral(KARVO_BINARY_DIR "/hotkey_hint_marked.png");
    window->controller()->settings().setHotkeyOfRow(QStringLiteral("plate"), QStringLiteral("ctrl+alt+i"));
    EXPECT_TRUE(window->grab().save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));
}

TEST_F(WindowX11, HotkeyTypeDialogStoresACombinationHeldElsewhere)
{
    quint32 heldKey = 0;
    const quint32 heldMods = mods("ctrl+alt+j", &heldKey);
    GlobalHotkeys elsewhere;
    ASSERT_TRUE(elsewhere.registerHotkey(1, heldMods, heldKey));
    open();

    ModalDriver driver;
    driver.giveUpMs = 60000;
    QString shownAfter;
    QString storedWhileOpen;
    bool registeredWhileOpen = true;
    driver.then([&](QWidget *w) {
        ASSERT_EQ(w->objectName(), QStringLiteral("hotkeyTypeDialog"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 60000));
        driver.then([&](QWidget *c) {
            auto *capture = qobject_cast<HotkeyCaptureDialog *>(c);
            ASSERT_NE(capture, nullptr);
            ASSERT_TRUE(waitFor([&] { return capture->holdsKeyboard(); }));
            // Held by another program, and taken all the same.
            key(QStringLiteral("ctrl+alt+j"));
            EXPECT_TRUE(waitFor([&] { return capture->result() == QDialog::Accepted; }));
        });
        click(screenCentre(w->findChild<QPushButton *>(QStringLiteral("hotkeySet_text"))));
        EXPECT_TRUE(waitFor([&] {
            shownAfter = w->findChild<QLabel *>(QStringLiteral("hotkeyValue_text"))->text();
            return shownAfter == QStringLiteral("ctrl+alt+j");
        }));
        // In effect (and refused by the server) and saved before the dialog closes.
        storedWhileOpen =
            QSettings(home().settingsFile(), QSettings::IniFormat).value(QStringLiteral("hotkey")).toString();
        registeredWhileOpen = window->controller()->hotkeys().registry().textRegistered();
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("关闭"))
                click(screenCentre(b));
    });
    QMetaObject::invokeMethod(
        window.get(), [this] { window->onSetHotkeyClicked(); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return driver.idle() && !QApplication::activeModalWidget(); }, 60000));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
    EXPECT_EQ(storedWhileOpen, QStringLiteral("ctrl+alt+j"));
    EXPECT_FALSE(registeredWhileOpen);
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("ctrl+alt+j"));
    EXPECT_FALSE(window->controller()->hotkeys().registry().textRegistered());
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("文字 ctrl+alt+j(未生效)")))
        << window->probe().hotkeyHintText().toStdString();

    // Once the other program lets go, the next registration takes it.
    ASSERT_TRUE(elsewhere.unregisterHotkey(1));
    window->controller()->settings().setHotkeyOfRow(QStringLiteral("plate"), QStringLiteral("alt+shift+p"));
    EXPECT_TRUE(window->controller()->hotkeys().registry().textRegistered());
}

TEST_F(WindowX11, HotkeyCapturedInSettingsTakesEffectAtOnceAndCancelKeepsIt)
{
    open();
    ASSERT_TRUE(window->controller()->hotkeys().registry().textRegistered());

    ModalDriver driver;
    QStringList hints;
    QString shownText;
    bool capturedTableKeyStarted = false;
    driver.then([&](QWidget *w) {
        auto *settings = qobject_cast<SettingsDialog *>(w);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(waitForFocus(settings));
        auto *tabs = settings->findChild<QTabWidget *>(QStringLiteral("settingsTabs"));
        click(screenCentre(tabs->tabBar()) +
              QPoint(tabs->tabBar()->tabRect(3).center().x() - tabs->tabBar()->width() / 2, 0));
        ASSERT_TRUE(waitFor([&] { return tabs->currentIndex() == 3; }));
        auto *setText = settings->findChild<QPushButton *>(QStringLiteral("hotkeySet_text"));
        ASSERT_TRUE(waitFor([&] { return setText->isVisible(); }));

        // The text row: Escape only reminds, then our own table hotkey is taken for it.
        driver.then([&](QWidget *c) {
            auto *capture = qobject_cast<HotkeyCaptureDialog *>(c);
            ASSERT_NE(capture, nullptr);
            // Keys pressed before the dialog holds the keyboard would go elsewhere.
            ASSERT_TRUE(waitFor([&] { return capture->holdsKeyboard(); }));
            hints << capture->hintText();
            key(QStringLiteral("Escape"));
            waitFor([&] { return capture->hintText() != hints.first(); });
            hints << capture->hintText();
            EXPECT_TRUE(capture->isVisible());
            const QString shot = QStringLiteral(KARVO_BINARY_DIR "/hotkey_capture_reminder.png");
            EXPECT_TRUE(saveScreenOf(capture, shot));
            std::printf("screenshot: %s\n", qPrintable(shot));
            key(QStringLiteral("ctrl+alt+t"));
            EXPECT_TRUE(waitFor([&] { return capture->result() == QDialog::Accepted; }));
        });
        click(screenCentre(setText));
        EXPECT_TRUE(
            waitFor([&] { return settings->hotkeyLabelText(QStringLiteral("text")) == QStringLiteral("ctrl+alt+t"); }));
        shownText = settings->hotkeyLabelText(QStringLiteral("text"));
        // Pressing our own hotkey into the capture did not start a table capture.
        capturedTableKeyStarted = window->probe().captureWindows()->overlay() != nullptr ||
                                  window->controller()->capture().purpose() == CaptureFlow::Purpose::Table;

        const QString shot = QStringLiteral(KARVO_BINARY_DIR "/settings_dialog_hotkeys.png");
        EXPECT_TRUE(saveScreenOf(settings, shot));
        std::printf("screenshot: %s\n", qPrintable(shot));

        QPushButton *cancel = nullptr;
        for (QPushButton *b : settings->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("取消") && b->isVisible())
                cancel = b;
        ASSERT_NE(cancel, nullptr);
        click(screenCentre(cancel));
    });
    click(screenCentre(window->probe().settingsButton()));
    ASSERT_TRUE(waitFor([&] { return driver.idle() && !QApplication::activeModalWidget(); }, 60000));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();

    ASSERT_EQ(hints.size(), 2);
    EXPECT_EQ(hints[0], QStringLiteral("建议使用 Ctrl / Alt / Shift / Super + 字母或数字"));
    EXPECT_EQ(hints[1], QStringLiteral("请按组合键，例如 Ctrl+Alt+S"));
    EXPECT_EQ(shownText, QStringLiteral("ctrl+alt+t"));
    EXPECT_FALSE(capturedTableKeyStarted);

    // Cancelled, and kept: the text row has the combination (it registers first), the table
    // row does not take it, and the old text hotkey is free.
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("ctrl+alt+t"));
    EXPECT_EQ(window->controller()->settings().options().table_hotkey, QStringLiteral("ctrl+alt+t"));
    EXPECT_EQ(window->probe().hotkeyCombo()->currentText(), QStringLiteral("ctrl+alt+t"));
    EXPECT_EQ(QSettings(home().settingsFile(), QSettings::IniFormat).value(QStringLiteral("hotkey")).toString(),
              QStringLiteral("ctrl+alt+t"));
    EXPECT_TRUE(window->controller()->hotkeys().registry().textRegistered());
    EXPECT_FALSE(window->controller()->hotkeys().registry().tableRegistered());
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("快捷键未生效：表格识别 ctrl+alt+t 已用于文字识别"));
    key(QStringLiteral("ctrl+alt+s"));
    expectAllKeysIn();
    EXPECT_FALSE(window->controller()->capture().inProgress());
    key(QStringLiteral("ctrl+alt+t"));
    ASSERT_TRUE(waitFor([&] { return window->probe().captureWindows()->overlay() != nullptr; }))
        << "the new hotkey does nothing";
    EXPECT_FALSE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    cancelOverlay();
}

TEST_F(WindowX11, HotkeyCapturedInSettingsAppliesOnConfirm)
{
    open();
    ModalDriver driver;
    driver.then([&](QWidget *w) {
        auto *settings = qobject_cast<SettingsDialog *>(w);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(waitForFocus(settings));
        // The table hotkey goes to the text row once the table row gave it up.
        settings->clearHotkey(QStringLiteral("table"));
        driver.then([&](QWidget *c) {
            auto *capture = qobject_cast<HotkeyCaptureDialog *>(c);
            ASSERT_NE(capture, nullptr);
            ASSERT_TRUE(waitFor([&] { return capture->holdsKeyboard(); }));
            key(QStringLiteral("ctrl+alt+t"));
            EXPECT_TRUE(waitFor([&] { return capture->result() == QDialog::Accepted; }));
        });
        settings->setHotkeyFromCapture(QStringLiteral("text"), QStringLiteral("文字识别"));
        for (QPushButton *b : settings->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("确认"))
                click(screenCentre(b));
    });
    click(screenCentre(window->probe().settingsButton()));
    ASSERT_TRUE(waitFor([&] { return driver.idle() && !QApplication::activeModalWidget(); }, 60000));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();

    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("ctrl+alt+t"));
    EXPECT_EQ(window->controller()->settings().options().table_hotkey, QStringLiteral("无"));
    EXPECT_TRUE(window->controller()->hotkeys().registry().textRegistered());
    EXPECT_FALSE(window->controller()->hotkeys().registry().tableRegistered());
    key(QStringLiteral("ctrl+alt+t"));
    ASSERT_TRUE(waitFor([&] { return window->probe().captureWindows()->overlay() != nullptr; }));
    EXPECT_FALSE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    cancelOverlay();
}

TEST_F(WindowX11, ConnectionTestWaitsVisiblyAndTheButtonCancelsIt)
{
    open();
    const std::unique_ptr<SettingsDialog> dialog = window->probe().makeSettingsDialog();
    SettingsDialog &settings = *dialog;
    std::atomic<bool> sawCancel{false};
    settings.setConnectionTester(
        [&](const AiServiceClient::Settings &, const QByteArray &, QString *error, const std::atomic<bool> *cancel) {
            // A service that never answers within the test.
            while (!*cancel)
                QThread::msleep(5);
            sawCancel = true;
            *error = QStringLiteral("已取消");
            return QString();
        });
    settings.findChild<QTabWidget *>(QStringLiteral("settingsTabs"))->setCurrentIndex(1);
    settings.findChild<QComboBox *>(QStringLiteral("serviceCombo"))->setCurrentIndex(1);
    settings.findChild<QLineEdit *>(QStringLiteral("apiKeyEdit"))->setText(QStringLiteral("sk-test"));
    settings.findChild<QLineEdit *>(QStringLiteral("apiBaseEdit"))
        ->setText(QStringLiteral("https://api.example.com/v1"));
    settings.findChild<QLineEdit *>(QStringLiteral("apiModelEdit"))->setText(QStringLiteral("gpt-4o-mini"));
    settings.show();
    ASSERT_TRUE(waitForFocus(&settings));
    auto *button = settings.findChild<QPushButton *>(QStringLiteral("testConnectionButton"));
    click(screenCentre(button));
    ASSERT_TRUE(waitFor([&] { return settings.connectionTestRunning(); }));
    EXPECT_EQ(button->text(), QStringLiteral("测试中...（点击取消）"));
    // On the screen before the screen is read.
    settings.repaint();
    QGuiApplication::sync();
    const QString shot = QStringLiteral(KARVO_BINARY_DIR "/settings_dialog_testing.png");
    EXPECT_TRUE(saveScreenOf(&settings, shot));
    std::printf("screenshot: %s\n", qPrintable(shot));

    // The dialog answers real input while it waits: the same button ends the test.
    click(screenCentre(button));
    EXPECT_TRUE(waitFor([&] { return !settings.connectionTestRunning(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(button->text(), QStringLiteral("测试连接"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Another program (xclip, in the background until another owner takes over) holds the
// clipboard with these bytes as the one target. xclip's first process can exit before the one
// it leaves behind has told the server that it owns the clipboard, and a paste then gets what
// the earlier owner served: the clipboard is read back until it holds these bytes.
void serveClipboard(const QByteArray &bytes, const QString &target = QString())
{
    QStringList args = {QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty())
        args << QStringLiteral("-t") << target;
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), args);
    ASSERT_TRUE(xclip.waitForStarted(60000));
    xclip.write(bytes);
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(60000));
    ASSERT_TRUE(waitFor([&] {
        QProcess reader;
        reader.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-o")} + args);
        return reader.waitForFinished(60000) && reader.readAllStandardOutput() == bytes;
    })) << "the clipboard never held what xclip was given";
}

TEST_F(WindowX11, PasteOfAnImageFromAnotherProgram)
{
    open();
    QTemporaryDir dir;
    QImage image(160, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString png = dir.path() + QStringLiteral("/clip.png");
    ASSERT_TRUE(image.save(png));

    QFile pngFile(png);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    serveClipboard(pngFile.readAll(), QStringLiteral("image/png"));
    click(screenPoint(window->probe().resultEdit(), QPoint(60, 40)));
    ASSERT_TRUE(waitFor([&] { return window->probe().resultEdit()->hasFocus(); }));
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return engineLog().calls == 1 && !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));

    // A path to an image file, as text from another program.
    serveClipboard(("file://" + png).toUtf8());
    window->probe().resultEdit()->clear();
    key(QStringLiteral("shift+Insert"));
    ASSERT_TRUE(waitFor([&] { return engineLog().calls == 2 && !window->controller()->job().busy(); }));

    // Anything else is pasted as text.
    serveClipboard("just words");
    window->probe().resultEdit()->clear();
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return window->probe().resultEdit()->toPlainText() == QStringLiteral("just words"); }));
    EXPECT_EQ(engineLog().calls.load(), 2);

    // The window as the user sees it after a recognised paste.
    window->probe().resultEdit()->setPlainText(QStringLiteral("hello fake"));
    const QString shot = QStringLiteral(KARVO_BINARY_DIR "/mainwindow_shell.png");
    EXPECT_TRUE(window->grab().save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));
}

TEST_F(WindowX11, TypedTextSurvivesAnEmptyPasteAndComesBackAfterAResult)
{
    open();
    QImage white(320, 120, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && white.save(&buffer, "PNG"));
    const auto shot = [&](const char *name) {
        // A picture only, nothing is checked on it: the wait is not asserted.
        waitFor([&] { return showsOnScreen(window.get()); });
        const QString path = QStringLiteral(KARVO_BINARY_DIR "/") + QLatin1String(name);
        EXPECT_TRUE(saveScreenOf(window.get(), path));
        std::printf("screenshot: %s\n", qPrintable(path));
    };

    click(screenPoint(window->probe().resultEdit(), QPoint(60, 40)));
    ASSERT_TRUE(waitFor([&] { return window->probe().resultEdit()->hasFocus(); }));
    run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("my own notes")});
    ASSERT_TRUE(waitFor([&] { return window->probe().resultEdit()->toPlainText() == QStringLiteral("my own notes"); }))
        << window->probe().resultEdit()->toPlainText().toStdString();
    shot("editor_typed.png");

    // A plain white picture: nothing to read. The typed text stays and the status bar says so.
    fake->setTexts({});
    serveClipboard(png, QStringLiteral("image/png"));
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return engineLog().calls == 1 && !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("my own notes"));
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("识别完成(空)"));
    shot("editor_empty_paste.png");

    // A picture with text replaces the editor's text; Ctrl+Z brings the typed text back and
    // Ctrl+Shift+Z the result again.
    fake->setTexts({"recognised line"});
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return engineLog().calls == 2 && !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("recognised line"));
    shot("editor_before_undo.png");
    key(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(waitFor([&] { return window->probe().resultEdit()->toPlainText() == QStringLiteral("my own notes"); }))
        << window->probe().resultEdit()->toPlainText().toStdString();
    shot("editor_after_undo.png");
    key(QStringLiteral("ctrl+shift+z"));
    EXPECT_TRUE(
        waitFor([&] { return window->probe().resultEdit()->toPlainText() == QStringLiteral("recognised line"); }));
}

// A drawing offered by another program may name the user's own files: pasting it reads none
// of them, and nothing is recognised. Offered as "image/svg", the name Qt itself gives SVG
// bytes, it is what Qt's own clipboard conversion would decode.
TEST_F(WindowX11, PasteOfADrawingReadsNoFile)
{
    open();
    QTemporaryDir dir;
    QImage secret(160, 60, QImage::Format_RGB32);
    secret.fill(Qt::black);
    const QString png = dir.path() + QStringLiteral("/secret.png");
    ASSERT_TRUE(secret.save(png, "PNG"));
    click(screenPoint(window->probe().resultEdit(), QPoint(60, 40)));
    ASSERT_TRUE(waitFor([&] { return window->probe().resultEdit()->hasFocus(); }));

    // The paste is handled while the key press is delivered: once the release has come,
    // whatever the paste started has started.
    struct Releases : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_V)
                ++count;
            return false;
        }
    } releases;
    window->probe().resultEdit()->installEventFilter(&releases);
    serveClipboard("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='160' "
                   "height='60'><image xlink:href='" +
                       png.toUtf8() + "' width='160' height='60'/></svg>",
                   QStringLiteral("image/svg"));
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return releases.count == 1; }));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(engineLog().calls.load(), 0);
    EXPECT_TRUE(window->probe().resultEdit()->toPlainText().isEmpty())
        << window->probe().resultEdit()->toPlainText().toStdString();
}

TEST_F(WindowX11, PasteOfAFileAsAFileManagerCopiesIt)
{
    open();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("my scans")));
    QImage image(160, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString png = dir.path() + QStringLiteral("/my scans/图.png");
    ASSERT_TRUE(image.save(png, "PNG"));
    // "file:///…/my%20scans/%E5%9B%BE.png"
    const QByteArray url = QUrl::fromLocalFile(png).toEncoded();
    ASSERT_TRUE(url.endsWith("/my%20scans/%E5%9B%BE.png")) << url.constData();

    click(screenPoint(window->probe().resultEdit(), QPoint(60, 40)));
    ASSERT_TRUE(waitFor([&] { return window->probe().resultEdit()->hasFocus(); }));

    // The URL as text.
    serveClipboard(url);
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return engineLog().calls == 1 && !window->controller()->job().busy(); }))
        << window->probe().resultEdit()->toPlainText().toStdString();
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));

    // The URL list a file manager offers when it copies a file.
    window->probe().resultEdit()->clear();
    serveClipboard(url + "\r\n", QStringLiteral("text/uri-list"));
    key(QStringLiteral("ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return engineLog().calls == 2 && !window->controller()->job().busy(); }))
        << window->probe().resultEdit()->toPlainText().toStdString();
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));
}

TEST_F(WindowX11, DropOfAFileDraggedWithThePointer)
{
    open();
    QTemporaryDir dir;
    QImage image(80, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString png = dir.path() + QStringLiteral("/dropped.jpg");
    ASSERT_TRUE(image.save(png, "JPG"));

    QLabel source(QStringLiteral("drag me"));
    source.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    source.setGeometry(1000, 600, 120, 60);
    source.show();
    // Mapped, it stands where it was put: the window manager places a window before mapping it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source, 60000));

    const QPoint from = screenPoint(&source, QPoint(60, 30));
    const QPoint to = screenPoint(window->probe().resultEdit(), QPoint(100, 80));
    run({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("mousedown"),
         QStringLiteral("1")});

    // The pointer moves and lets go while the drag runs its own loop, driven from a timer in
    // that loop. The button is let go once the window has had the drag over it and the source
    // has its answer (the round trip brings it in): a drop before that answer is refused.
    struct DragOver : QObject {
        QWidget *target = nullptr;
        bool seen = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::DragMove && watched->isWidgetType() &&
                static_cast<QWidget *>(watched)->window() == target)
                seen = true;
            return false;
        }
    } over;
    over.target = window.get();
    qApp->installEventFilter(&over);
    QStringList moves;
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = from + (to - from) * i / 8;
        moves << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y());
    }
    QProcess mover;
    bool moving = false, released = false;
    QElapsedTimer giveUp;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (released)
            return;
        if (!moving) {
            moving = true;
            giveUp.start();
            mover.start(QStringLiteral("xdotool"), moves);
            return;
        }
        // Only ends a drag that never reaches the window: the drop then fails the test.
        const bool stuck = giveUp.hasExpired(60000);
        if (!stuck && (mover.state() != QProcess::NotRunning || !over.seen))
            return;
        QGuiApplication::sync();
        released = true;
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    });
    auto *drag = new QDrag(&source);
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(dir.path() + QStringLiteral("/notes.txt")), QUrl::fromLocalFile(png)});
    drag->setMimeData(data);
    driver.start();
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    driver.stop();
    qApp->removeEventFilter(&over);
    mover.waitForFinished(60000);
    EXPECT_EQ(action, Qt::CopyAction);
    ASSERT_TRUE(waitFor([&] { return engineLog().calls == 1 && !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));
}

// A notification area for the test's length (trayer), gone again at its end.
class TrayArea {
public:
    TrayArea()
    {
        tray_.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                                               "--height", "24", "--SetDockType", "true", "--transparent", "false"});
    }
    ~TrayArea()
    {
        tray_.kill();
        tray_.waitForFinished();
        // The next tests expect no notification area.
        waitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
    }
    bool started()
    {
        return tray_.waitForStarted(60000) && waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }

private:
    QProcess tray_;
};

// The texts of the tray's balloon once one shows them all; empty when none comes.
QStringList balloonShowing(const QStringList &wanted)
{
    QStringList texts;
    waitFor([&] {
        texts.clear();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || qstrcmp(w->metaObject()->className(), "QBalloonTip") != 0)
                continue;
            for (QLabel *label : w->findChildren<QLabel *>())
                texts << label->text();
        }
        for (const QString &text : wanted)
            if (!texts.contains(text))
                return false;
        return true;
    });
    return texts;
}

TEST_F(WindowX11, TheTrayBalloonSaysWhatAClickDoes)
{
    TrayArea tray;
    ASSERT_TRUE(tray.started()) << "trayer is needed for this test (scripts/setup.sh installs it)";
    open();
    ASSERT_TRUE(waitFor([&] { return window->probe().trayIcon()->geometry().width() > 0; }))
        << "the icon was not docked";
    ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));

    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId()),
         QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    const QStringList texts = balloonShowing({QStringLiteral("已最小化到托盘，单击图标恢复窗口")});
    EXPECT_TRUE(texts.contains(QStringLiteral("已最小化到托盘，单击图标恢复窗口"))) << texts.join('|').toStdString();

    // What it says is what one click does.
    click(window->probe().trayIcon()->geometry().center());
    EXPECT_TRUE(waitFor([&] { return window->isVisible() && !window->isMinimized(); }))
        << "a single click on the icon did not bring the window back";
}

// A capture hotkey that could not end in a recognition says so at once, and nothing steps
// aside: no region is marked only to be thrown away.
TEST_F(WindowX11, AHotkeyThatCannotCaptureSaysSoAtOnce)
{
    open();
    QMessageBox question(QMessageBox::Question, QStringLiteral("PDF 识别"), QStringLiteral("识别？"),
                         QMessageBox::Ok | QMessageBox::Cancel, window.get());
    question.setWindowModality(Qt::ApplicationModal);
    question.show();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == &question; }));
    key(QStringLiteral("ctrl+alt+s"));
    expectAllKeysIn();
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("请先关闭打开的对话框，再截图"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->controller()->capture().state() == CaptureFlow::State::Idle);
    question.close();

    fake->hold();
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    window->controller()->recognition().processImage(QPixmap::fromImage(picture));
    ASSERT_TRUE(waitFor([&] { return fake->waiting(); }));
    key(QStringLiteral("ctrl+alt+t"));
    expectAllKeysIn();
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("上一次识别尚未完成，请稍候..."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->controller()->capture().inProgress());
    EXPECT_EQ(window->probe().captureWindows()->overlay(), nullptr);
    fake->release();
    ASSERT_TRUE(waitFor([&] { return !window->controller()->job().busy(); }));
}

// A capture made while the window's HTTP service works through a document is not thrown
// away: it waits for the engine, the window says so with its buttons as during a recognition,
// and it is recognised between two pages of the document, whose client still gets every page.
TEST_F(WindowX11, ACaptureWhileTheServiceReadsADocumentWaitsItsTurn)
{
    open();
    {
        ModalDriver driver;
        driver.then([](QWidget *box) { box->close(); });
        window->controller()->http().start(0);
    }
    ASSERT_NE(window->controller()->http().server(), nullptr);
    const quint16 port = window->controller()->http().server()->port();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("three.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QSizeF(144, 144), QPageSize::Point));
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                writer.newPage();
            painter.fillRect(QRect(0, 0, 144, 144), Qt::white);
        }
    }
    fake->setTexts({"captured words"});
    fake->hold();
    QProcess document;
    document.start(QStringLiteral("curl"),
                   {"-s", "-o", "-", "-w", "\n%{http_code}", "-F", QStringLiteral("file=@%1").arg(pdf),
                    QStringLiteral("http://127.0.0.1:%1/ocr-batch").arg(port)});
    ASSERT_TRUE(document.waitForStarted());
    // The document's first page is in the engine.
    ASSERT_TRUE(waitFor([&] { return fake->waiting(); }));

    key(QStringLiteral("ctrl+alt+s"));
    ASSERT_TRUE(waitFor([&] {
        ScreenshotDialog *overlay = window->probe().captureWindows()->overlay();
        return overlay && overlay->isActiveWindow() &&
               screenRect(overlay) == QGuiApplication::primaryScreen()->geometry();
    }));
    ScreenshotDialog *overlay = window->probe().captureWindows()->overlay();
    drag(QPoint(100, 100), QPoint(400, 250));
    QPushButton *recognise = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QPushButton *button : overlay->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("识别") && button->isVisible())
                recognise = button;
        return recognise != nullptr;
    }));
    click(screenCentre(recognise));
    ASSERT_TRUE(waitFor([&] { return window->probe().captureWindows()->overlay() == nullptr; }));

    // Waiting, and saying so.
    ASSERT_TRUE(waitFor([&] { return window->controller()->job().waiting(); }));
    EXPECT_EQ(window->probe().statusBarText(), QStringLiteral("等待识别引擎…"));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("等待识别引擎…"));
    EXPECT_FALSE(window->probe().screenshotButton()->isEnabled());
    EXPECT_EQ(window->controller()->work().engine()->waitingTurns(), 1);

    fake->release();
    ASSERT_TRUE(waitFor([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("captured words"));
    EXPECT_TRUE(window->probe().screenshotButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return document.state() == QProcess::NotRunning; }));
    QList<QByteArray> lines = document.readAllStandardOutput().split('\n');
    lines.removeAll(QByteArray());
    ASSERT_EQ(lines.size(), 4) << lines.join('|').constData();
    EXPECT_EQ(lines.last(), QByteArray("200"));
    EXPECT_EQ(engineLog().calls.load(), 4);
}

// A POST without a body and without Content-Length (a bare curl -X POST) has an empty body:
// "/screenshot" opens the overlay.
TEST_F(WindowX11, ABarePostOpensTheServicesOverlay)
{
    open();
    {
        ModalDriver driver;
        driver.then([](QWidget *box) { box->close(); });
        window->controller()->http().start(0);
    }
    ASSERT_NE(window->controller()->http().server(), nullptr);
    // The route runs its overlay in a loop of its own, inside this thread's wait for the
    // answer: the overlay is cancelled from a timer that runs in that loop.
    bool overlayOpened = false;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ScreenshotDialog *overlay = window->probe().captureWindows()->overlay();
        if (overlay && overlay->isActiveWindow()) {
            overlayOpened = true;
            driver.stop();
            key(QStringLiteral("Escape"));
        }
    });
    driver.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {"-s", "-o", "-", "-w", "\n%{http_code}", "-X", "POST",
                QStringLiteral("http://127.0.0.1:%1/screenshot").arg(window->controller()->http().server()->port())});
    ASSERT_TRUE(curl.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return curl.state() == QProcess::NotRunning; }));
    driver.stop();
    EXPECT_TRUE(overlayOpened);
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("{\"code\":1,\"msg\":\"screenshot cancelled\"}\n200"));
}

TEST_F(WindowX11, AHotkeyRefusedWhileTheWindowIsInTheTraySaysSoThere)
{
    TrayArea tray;
    ASSERT_TRUE(tray.started()) << "trayer is needed for this test (scripts/setup.sh installs it)";
    open();
    ASSERT_TRUE(waitFor([&] { return window->probe().trayIcon()->geometry().width() > 0; }))
        << "the icon was not docked";
    fake->hold();
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    window->controller()->recognition().processImage(QPixmap::fromImage(picture));
    ASSERT_TRUE(waitFor([&] { return fake->waiting(); }));
    window->close();
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));

    key(QStringLiteral("ctrl+alt+s"));
    expectAllKeysIn();
    const QStringList texts = balloonShowing({QStringLiteral("上一次识别尚未完成，请稍候...")});
    EXPECT_TRUE(texts.contains(QStringLiteral("上一次识别尚未完成，请稍候..."))) << texts.join('|').toStdString();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->controller()->capture().inProgress());
    fake->release();
    ASSERT_TRUE(waitFor([&] { return !window->controller()->job().busy(); }));
}

TEST_F(WindowX11, CloseHidesIntoTheTrayAndComesBack)
{
    TrayArea tray;
    ASSERT_TRUE(tray.started()) << "trayer is needed for this test (scripts/setup.sh installs it)";
    open();
    window->showMinimized();
    EXPECT_FALSE(window->close());  // ignored: the window lives on, hidden
    EXPECT_FALSE(window->isVisible());
    window->probe().trayAction(QStringLiteral("显示主窗口"))->trigger();
    EXPECT_TRUE(waitFor([&] { return window->isVisible() && !window->isMinimized(); }));

    // As the tray icon reports its clicks.
    const auto activate = [&](QSystemTrayIcon::ActivationReason reason) {
        emit window->probe().trayIcon()->activated(reason);
    };
    window->hide();
    activate(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }));

    // Trays that deliver single clicks only bring the window back with one.
    window->hide();
    activate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(waitFor([&] { return window->isVisible() && !window->isMinimized(); }));
    window->showMinimized();
    activate(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(waitFor([&] { return window->isVisible() && !window->isMinimized(); }));

    // A visible window stays as it is; the middle button and the menu do nothing here.
    window->showMaximized();
    ASSERT_TRUE(waitFor([&] { return window->isMaximized(); }));
    const Qt::WindowStates before = window->windowState();
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context})
        activate(reason);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowState(), before);
    window->hide();
    for (auto reason : {QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context})
        activate(reason);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowX11, WithoutATrayClosingEndsTheWindow)
{
    open();
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
