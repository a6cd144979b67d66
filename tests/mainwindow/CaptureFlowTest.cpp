// The screenshot capture flow with the real engine, under Xvfb and a window manager, driven
// by real pointer and keyboard input: click the toolbar button, drag over text on the
// screen, confirm, and find the text in the editor and in the history.
#include "ModalCloser.h"
#include "TestEnv.h"
#include "../capture/XInput.h"

#include "capture/ScreenshotDialog.h"
#include "capture/WidgetPicker.h"
#include "features/HistoryStore.h"
#include "mainwindow/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace xinput;

namespace {

TestHome &home()
{
    static TestHome h;
    return h;
}

QPoint centreOf(QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

} // namespace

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    MainWindow window;
    ASSERT_TRUE(window.engine) << "the embedded engine did not start";
    window.move(40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle(300);

    // The window as the user first sees it.
    window.grab().save(QStringLiteral(KARVO_BINARY_DIR "/mainwindow_740x460.png"));

    click(centreOf(window.screenshotButton));
    ASSERT_TRUE(waitFor([&] { return window.screenshotDialog && window.screenshotDialog->isVisible(); }));
    EXPECT_FALSE(window.isVisible());
    ScreenshotDialog *overlay = window.screenshotDialog;

    // Further requests while the overlay is open change nothing.
    window.onTableScreenshotClicked();
    window.extractionScreenshot(QStringLiteral("invoice"));
    window.onScreenshotClicked();
    settle(500);
    EXPECT_EQ(window.screenshotDialog, overlay);
    EXPECT_FALSE(window.pendingTable);
    EXPECT_FALSE(window.pendingExtraction);

    // Drag over the first line of the sample and confirm with a double click inside.
    const QPoint topLeft = target.mapToGlobal(QPoint(25, 30));
    const QPoint bottomRight = target.mapToGlobal(QPoint(620, 90));
    drag(topLeft, bottomRight);
    doubleClick((topLeft + bottomRight) / 2);

    ASSERT_TRUE(waitFor([&] { return window.screenshotDialog == nullptr; }));
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(waitFor([&] { return !window.isBusy() && !window.resultEdit->toPlainText().isEmpty(); }))
        << window.statusText().toStdString();
    const QString text = window.resultEdit->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Karvo"))) << text.toStdString();
    EXPECT_EQ(window.statusText(), QStringLiteral("已保存"));

    QJsonArray entries;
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
    MainWindow window;
    ASSERT_TRUE(window.engine);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle(200);

    click(centreOf(window.tableButton));
    ASSERT_TRUE(waitFor([&] { return window.screenshotDialog && window.screenshotDialog->isVisible(); }));
    EXPECT_TRUE(window.pendingTable);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return window.screenshotDialog == nullptr && window.isVisible(); }));
    // Shown again is not yet on the screen: the click below needs the window manager to have
    // mapped it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    EXPECT_FALSE(window.pendingTable);
    EXPECT_FALSE(window.pendingExtraction);
    EXPECT_FALSE(window.isBusy());

    // A new capture opens normally afterwards.
    click(centreOf(window.screenshotButton));
    ASSERT_TRUE(waitFor([&] { return window.screenshotDialog && window.screenshotDialog->isVisible(); }));
    EXPECT_FALSE(window.pendingTable);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([&] { return window.screenshotDialog == nullptr; }));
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    MainWindow window;
    ASSERT_TRUE(window.engine);
    window.move(40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle(200);

    window.startScreenshot(QStringLiteral("window"));
    ASSERT_TRUE(waitFor([&] { return window.widgetPicker && window.widgetPicker->isVisible(); }));
    // Rest on the target until the picker marks it, then pick it.
    const QPoint inside = target.mapToGlobal(QPoint(450, 150));
    run({"mousemove", QString::number(inside.x()), QString::number(inside.y())});
    settle(800);
    click(inside);
    ASSERT_TRUE(waitFor([&] { return window.widgetPicker == nullptr && window.isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return !window.isBusy() && !window.resultEdit->toPlainText().isEmpty(); }))
        << window.statusText().toStdString();
    const QString text = window.resultEdit->toPlainText();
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
