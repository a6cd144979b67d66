// The screenshot capture flow with the real engine, under Xvfb and a window manager, driven
// by real pointer and keyboard input: click the toolbar button, drag over text on the
// screen, confirm, and find the text in the editor and in the history.
#include "FakeEngine.h"
#include "ModalCloser.h"
#include "TestEnv.h"
#include "../capture/XInput.h"

#include "capture/ScreenshotDialog.h"
#include "capture/WidgetPicker.h"
#include "platform/ScreenGrab.h"
#include "features/HistoryStore.h"
#include "TestWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace xinput;

namespace {

TestHome &home()
{
    static TestHome h;
    return h;
}

// The capture overlay takes input: it is active and covers the screen (the window manager may
// make it full-screen only after mapping it, and drags point at screen positions).
bool overlayTakesInput(TestWindow &window)
{
    return window.probe().captureWindows()->overlay() && window.probe().captureWindows()->overlay()->isActiveWindow() &&
           screenRect(window.probe().captureWindows()->overlay()) == QGuiApplication::primaryScreen()->geometry();
}

// Shown again, the window is back on the screen: the window manager places a window before it
// maps it, so no move of its own comes after this.
bool backOnScreen(TestWindow &window)
{
    return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
}

std::string rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace

TEST(CaptureFlow, ScreenshotIsRecognisedAndSavedIntoHistory)
{
    home().reset();
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vellant"), QStringLiteral("Quenby"));
        s.setValue("defaults_20260624_clean_ui_applied", true);
        s.setValue("auto_save", true);
        s.setValue("save_original_image", true);
        s.setValue("auto_save_path", home().root + "/autosave");
    }

    // Text on the screen, away from where the main window opens.
    QLabel target;
    target.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    target.setPixmap(QPixmap(QStringLiteral(KARVO_SOURCE_DIR "/resources/samples/sample.png")));
    target.move(300, 420);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target, 60000));

    TestWindow window;
    ASSERT_TRUE(window.controller()->work().engine()) << "the embedded engine did not start";
    window.move(40, 20);
    window.show();
    ASSERT_TRUE(waitForFocus(&window));

    // The window as the user first sees it.
    window.grab().save(QStringLiteral(KARVO_BINARY_DIR "/mainwindow_740x460.png"));

    click(screenCentre(window.probe().screenshotButton()));
    ASSERT_TRUE(waitFor([&] {
        return window.probe().captureWindows()->overlay() && window.probe().captureWindows()->overlay()->isVisible();
    }));
    EXPECT_FALSE(window.isVisible());
    ScreenshotDialog *overlay = window.probe().captureWindows()->overlay();
    // Its extraction menu holds the window's document types, which the window handed it.
    QStringList extractEntries;
    for (QPushButton *button : overlay->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("智能提取") && button->menu())
            for (QAction *action : button->menu()->actions())
                extractEntries << action->text();
    EXPECT_EQ(extractEntries,
              QStringList({"身份证", "银行卡", "驾驶证", "行驶证", "营业执照", "发票", "快递单", "车牌"}));

    // Further requests while the overlay is open change nothing.
    window.onTableScreenshotClicked();
    window.controller()->capture().extractionScreenshot(QStringLiteral("invoice"));
    window.onScreenshotClicked();
    EXPECT_FALSE((window.controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    EXPECT_FALSE((window.controller()->capture().purpose() == CaptureFlow::Purpose::Extraction));
    // A capture they started would open its overlay after the window's 300 ms: outlast that.
    settle(500);
    EXPECT_EQ(window.probe().captureWindows()->overlay(), overlay);

    // Drag over the first line of the sample and confirm with the toolbar's "识别", once the
    // selection has it. (A double click confirms too, as the overlay's own tests show; but its
    // two clicks count as one only when the server takes them close enough together, which a
    // busy machine does not promise.)
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    const QPoint topLeft = shownAt(&target) + QPoint(25, 30);
    const QPoint bottomRight = shownAt(&target) + QPoint(620, 90);
    drag(topLeft, bottomRight);
    QPushButton *recognise = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QPushButton *button : overlay->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("识别") && button->isVisible())
                recognise = button;
        return recognise != nullptr;
    }));
    click(screenCentre(recognise));

    ASSERT_TRUE(waitFor([&] { return window.probe().captureWindows()->overlay() == nullptr; }));
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(waitFor([&] {
        return !window.controller()->job().busy() && !window.probe().resultEdit()->toPlainText().isEmpty();
    })) << window.probe().statusText().toStdString();
    const QString text = window.probe().resultEdit()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Karvo"))) << text.toStdString();
    EXPECT_EQ(window.probe().statusText(), QStringLiteral("已保存"));

    QJsonArray entries;
    window.controller()->history().waitUntilWritten();
    ASSERT_EQ(features::HistoryStore().read(entries), features::HistoryStore::ReadStatus::Ok);
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries[0].toObject();
    EXPECT_EQ(entry.value("content").toString(), text);
    EXPECT_TRUE(QFileInfo::exists(entry.value("image").toString()));
    QFile saved(entry.value("text").toString());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), text);
}

TEST(CaptureFlow, CancelledTableCaptureLeavesNoRequestBehind)
{
    home().reset();
    TestWindow window;
    ASSERT_TRUE(window.controller()->work().engine());
    window.show();
    ASSERT_TRUE(waitForFocus(&window));

    click(screenCentre(window.probe().tableButton()));
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    EXPECT_TRUE((window.controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return window.probe().captureWindows()->overlay() == nullptr && window.isVisible(); }));
    // Shown again is not yet on the screen: the click below needs the window manager to have
    // mapped it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    EXPECT_FALSE((window.controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    EXPECT_FALSE((window.controller()->capture().purpose() == CaptureFlow::Purpose::Extraction));
    EXPECT_FALSE(window.controller()->job().busy());

    // A new capture opens normally afterwards.
    click(screenCentre(window.probe().screenshotButton()));
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    EXPECT_FALSE((window.controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return window.probe().captureWindows()->overlay() == nullptr; }));
}

TEST(CaptureFlow, PickedWindowIsRecognisedAndPinned)
{
    home().reset();
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vellant"), QStringLiteral("Quenby"));
        s.setValue("defaults_20260624_clean_ui_applied", true);
        s.setValue("auto_sticker_after_screenshot", true);
    }
    QLabel target;
    target.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    target.setPixmap(QPixmap(QStringLiteral(KARVO_SOURCE_DIR "/resources/samples/sample.png")));
    target.move(300, 420);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target, 60000));

    TestWindow window;
    ASSERT_TRUE(window.controller()->work().engine());
    window.move(40, 20);
    window.show();
    ASSERT_TRUE(waitForFocus(&window));

    window.controller()->capture().startScreenshot(CaptureFlow::Mode::Window);
    ASSERT_TRUE(waitFor([&] {
        return window.probe().captureWindows()->picker() && window.probe().captureWindows()->picker()->isActiveWindow();
    }));
    // Rest on the target until the picker marks it, then pick it.
    const QPoint inside = shownAt(&target) + QPoint(450, 150);
    run({"mousemove", QString::number(inside.x()), QString::number(inside.y())});
    ASSERT_TRUE(waitFor([&] {
        return window.probe().captureWindows()->picker() &&
               window.probe().captureWindows()->picker()->markedWindow() == quintptr(target.winId());
    })) << "the picker did not mark the target "
        << target.winId() << " but "
        << (window.probe().captureWindows()->picker() ? window.probe().captureWindows()->picker()->markedWindow() : 0)
        << " ("
        << (window.probe().captureWindows()->picker()
                ? window.probe().captureWindows()->picker()->hint()->text().toStdString()
                : std::string())
        << ")";
    click(inside);
    ASSERT_TRUE(waitFor([&] { return window.probe().captureWindows()->picker() == nullptr && window.isVisible(); }));
    ASSERT_TRUE(waitFor([&] {
        return !window.controller()->job().busy() && !window.probe().resultEdit()->toPlainText().isEmpty();
    })) << window.probe().statusText().toStdString();
    const QString text = window.probe().resultEdit()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Karvo"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("389.50"))) << text.toStdString();

    // With auto-pin on, the picked picture also opened as a sticker.
    bool pinned = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        pinned = pinned || (w->windowTitle() == QStringLiteral("贴图") && w->isVisible());
    EXPECT_TRUE(pinned);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("贴图"))
            w->close();
}

// Drags the window by its title bar, as a user moves it, so that its frame's top left
// corner ends at the point. Places are the server's (see shownAt).
void dragWindowTo(QWidget &window, QPoint topLeft)
{
    QRect frame;
    ASSERT_TRUE(waitFor([&] { return (frame = shownFrame(&window)) != screenRect(&window); })) << "no frame";
    // In the title bar: inside the frame, above the client area, left of the buttons.
    const QPoint grip(frame.x() + 60, (frame.y() + shownAt(&window).y()) / 2);
    dragThrough({grip, grip + (topLeft - frame.topLeft()) / 2, grip + (topLeft - frame.topLeft())});
    ASSERT_TRUE(waitFor([&] { return shownFrame(&window).topLeft() == topLeft; }))
        << "the frame is at " << rectText(shownFrame(&window));
}

// The window hides for every capture; the window manager must put it back where the user
// left it, not where it would place a new window.
TEST(CaptureFlow, WindowComesBackWhereItWas)
{
    home().reset();
    FakeEngineLog log;
    FakeEngine *engine = nullptr;
    TestWindow window([&] {
        auto fake = std::make_shared<FakeEngine>(log);
        engine = fake.get();
        return fake;
    });
    // Placed by the window manager, then moved by the user: the program never chose a place.
    window.show();
    ASSERT_TRUE(waitForFocus(&window));
    dragWindowTo(window, QPoint(331, 281));
    if (HasFatalFailure())
        return;
    QRect frame = shownFrame(&window);
    QRect inner = screenRect(&window);

    auto backInPlace = [&](const char *road) {
        // The window manager would answer the map with a move of its own if it placed the
        // window anew.
        ASSERT_TRUE(waitFor([&] { return backOnScreen(window) && !window.controller()->job().busy(); })) << road;
        EXPECT_EQ(rectText(screenRect(&window)), rectText(inner)) << road;
        EXPECT_EQ(rectText(shownFrame(&window)), rectText(frame)) << road;
    };

    // A rectangle dragged and confirmed.
    click(screenCentre(window.probe().screenshotButton()));
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    drag(QPoint(900, 100), QPoint(1100, 200));
    doubleClick(QPoint(1000, 150));
    backInPlace("rectangle");
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(window.probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));

    // The whole screen as it looks now, the window back in its place (painted, and drawn by
    // the server).
    window.repaint();
    QGuiApplication::sync();
    const QString shot = QStringLiteral(KARVO_BINARY_DIR "/mainwindow_after_capture.png");
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));

    // A capture whose recognition fails: the text stays, the failure shows in the status bar.
    engine->throwNext = true;
    click(screenCentre(window.probe().screenshotButton()));
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    drag(QPoint(900, 100), QPoint(1100, 200));
    doubleClick(QPoint(1000, 150));
    backInPlace("failed recognition");
    EXPECT_EQ(log.calls.load(), 2);
    EXPECT_EQ(window.probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));
    EXPECT_EQ(window.probe().noticeText(), QStringLiteral("识别失败"));
    window.repaint();
    QGuiApplication::sync();
    const QString failedShot = QStringLiteral(KARVO_BINARY_DIR "/mainwindow_after_failed_capture.png");
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(failedShot));
    std::printf("screenshot: %s\n", qPrintable(failedShot));

    // The overlay cancelled.
    click(screenCentre(window.probe().screenshotButton()));
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    key(QStringLiteral("Escape"));
    backInPlace("cancelled");

    // The whole screen at once.
    window.controller()->capture().startScreenshot(CaptureFlow::Mode::Full);
    ASSERT_TRUE(waitFor([&] { return log.calls.load() == 3; }));
    backInPlace("full screen");

    // The picker cancelled.
    window.controller()->capture().startScreenshot(CaptureFlow::Mode::Widget);
    ASSERT_TRUE(waitFor([&] {
        return window.probe().captureWindows()->picker() && window.probe().captureWindows()->picker()->isActiveWindow();
    }));
    key(QStringLiteral("Escape"));
    backInPlace("picker cancelled");

    // Moved once more, it comes back to the new place.
    dragWindowTo(window, QPoint(120, 150));
    if (HasFatalFailure())
        return;
    frame = shownFrame(&window);
    inner = screenRect(&window);
    click(screenCentre(window.probe().screenshotButton()));
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    key(QStringLiteral("Escape"));
    backInPlace("moved again");
}

// A window that the program placed itself carries its place; it must come back there too.
TEST(CaptureFlow, WindowPlacedByTheProgramComesBackThere)
{
    home().reset();
    FakeEngineLog log;
    TestWindow window([&log] { return std::make_shared<FakeEngine>(log); });
    window.move(331, 281);
    window.show();
    ASSERT_TRUE(waitForFocus(&window));
    const QRect frame = shownFrame(&window);
    for (int round = 0; round < 2; ++round) {
        click(screenCentre(window.probe().screenshotButton()));
        ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(waitFor([&] { return backOnScreen(window); }));
        EXPECT_EQ(rectText(shownFrame(&window)), rectText(frame)) << round;
    }
}

// One overlay window serves every capture: each opens on the screen as it is then, with
// nothing marked, and crops from its own picture.
TEST(CaptureFlow, EachCaptureCropsTheScreenAsItIsThen)
{
    home().reset();
    FakeEngineLog log;
    TestWindow window([&log] { return std::make_shared<FakeEngine>(log); });
    window.move(40, 20);
    window.show();
    ASSERT_TRUE(waitForFocus(&window));

    QLabel target;
    target.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    target.move(820, 420);
    int calls = 0;
    for (QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QPixmap fill(300, 200);
        fill.fill(colour);
        target.setPixmap(fill);
        target.show();
        ASSERT_TRUE(waitFor([&] { return showsOnScreen(&target); })) << colour.name().toStdString();

        // A free-form capture cancelled first: the overlay takes each capture's mode.
        window.controller()->capture().startScreenshot(CaptureFlow::Mode::Free);
        ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
        EXPECT_TRUE(window.probe().captureWindows()->overlay()->isFreeForm());
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(
            waitFor([&] { return window.probe().captureWindows()->overlay() == nullptr && backOnScreen(window); }));

        click(screenCentre(window.probe().screenshotButton()));
        ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
        ScreenshotDialog *overlay = window.probe().captureWindows()->overlay();
        EXPECT_FALSE(overlay->isFreeForm());
        EXPECT_TRUE(overlay->selectionRect().isNull()) << colour.name().toStdString();
        EXPECT_FALSE(overlay->toolBarWidget()->isVisible());
        const QRect shown = screenRect(&target);
        drag(shown.topLeft() + QPoint(30, 30), shown.bottomRight() - QPoint(30, 30));
        doubleClick(shown.center());
        ASSERT_TRUE(waitFor([&] { return log.calls.load() == calls + 1 && backOnScreen(window); }));
        ++calls;

        QImage cropped;
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            cropped = log.lastPicture;
        }
        ASSERT_FALSE(cropped.isNull());
        QImage expected(cropped.size(), QImage::Format_RGB32);
        expected.fill(colour);
        EXPECT_TRUE(cropped == expected) << "the capture under " << colour.name().toStdString()
                                         << " recognised another picture";
    }
}

// The overlay readies its window while the main window leaves; what the first capture shows
// is still the screen as it was grabbed, over every part of the screen.
TEST(CaptureFlow, FirstOverlayShowsTheGrabbedScreen)
{
    home().reset();
    FakeEngineLog log;
    TestWindow window([&log] { return std::make_shared<FakeEngine>(log); });
    window.move(40, 20);
    window.show();
    ASSERT_TRUE(waitForFocus(&window));

    const QColor colour(Qt::green);
    QLabel target;
    target.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QPixmap fill(200, 120);
    fill.fill(colour);
    target.setPixmap(fill);
    // Low on the screen: the last strips the overlay readies.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    target.move(screen.width() / 2, screen.height() - 200);
    target.show();
    ASSERT_TRUE(waitFor([&] { return showsOnScreen(&target); }));
    const QPoint centre = screenRect(&target).center();

    click(screenCentre(window.probe().screenshotButton()));
    ASSERT_TRUE(waitFor([&] { return overlayTakesInput(window); }));
    // Only the overlay's picture can show the colour once its window is gone.
    target.hide();
    const auto shownThere = [&] {
        const QPixmap now = ScreenGrab::grabPrimaryScreen();
        return !now.isNull() && now.toImage().pixelColor(centre) == colour;
    };
    EXPECT_TRUE(waitFor(shownThere));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return window.probe().captureWindows()->overlay() == nullptr && backOnScreen(window); }));
}
