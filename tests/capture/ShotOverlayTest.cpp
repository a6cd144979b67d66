// The screenshot mode's overlay path, the real screen grab and the clipboard keeper, under a
// real X server with a window manager and XTest input.
#include "ShotFakes.h"
#include "XInput.h"
#include "capture/ScreenshotDialog.h"
#include "platform/ClipboardKeeper.h"
#include "platform/ScreenGrab.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

using namespace xinput;

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

ScreenshotDialog *openOverlay()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *overlay = qobject_cast<ScreenshotDialog *>(w))
            if (overlay->isVisible() && overlay->isActiveWindow())
                return overlay;
    return nullptr;
}

// Runs xdotool without waiting: the mode is blocked in its own event loop meanwhile.
void xdotoolLater(const QStringList &args)
{
    QProcess::startDetached(QStringLiteral("xdotool"), args);
}

QStringList dragArgs(QPoint from, QPoint to)
{
    const auto n = [](int v) { return QString::number(v); };
    return {"mousemove", n(from.x()), n(from.y()), "sleep",   "0.05",  "mousedown", "1",       "sleep",
            "0.05",      "mousemove", n(to.x()),   n(to.y()), "sleep", "0.05",      "mouseup", "1"};
}

// Steps that run from a timer while the mode waits for the overlay: each waits for its
// condition (given the open overlay), then acts once.
struct Script {
    struct Step {
        std::function<bool(ScreenshotDialog *)> ready;
        std::function<void(ScreenshotDialog *)> act;
    };
    QVector<Step> steps;
    QTimer timer;

    void start()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ScreenshotDialog *overlay = openOverlay();
            if (steps.isEmpty() || !overlay || !steps.first().ready(overlay))
                return;
            const Step step = steps.takeFirst();
            step.act(overlay);
        });
        timer.start();
    }
};

// The first input waits for this: the window manager may make the overlay full-screen only
// after mapping it, and the steps point at screen positions.
bool coversScreen(ScreenshotDialog *overlay)
{
    return screenRect(overlay) == QGuiApplication::primaryScreen()->geometry();
}

bool toolBarShown(ScreenshotDialog *overlay)
{
    return overlay->toolBarWidget()->isVisible();
}

void clickButton(ScreenshotDialog *overlay, const QString &text)
{
    for (QPushButton *b : overlay->toolBarWidget()->findChildren<QPushButton *>()) {
        if (b->text() != text)
            continue;
        const QPoint at = screenCentre(b);
        xdotoolLater({"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.05", "click", "1"});
    }
}

class ShotOverlay : public ::testing::Test {
protected:
    ShotRun runScript(Script &script)
    {
        script.start();
        return fixture.run(false, false, "multi_para", "");
    }
    ShotFixture fixture;
};

TEST_F(ShotOverlay, DragAndDoubleClickRecogniseTheRegion)
{
    Script script;
    script.steps = {
        {coversScreen,
         [](ScreenshotDialog *) {
             xdotoolLater(dragArgs({100, 100}, {300, 200}));
         }},
        {toolBarShown, [](ScreenshotDialog *) {
             xdotoolLater({"mousemove", "200", "150", "sleep", "0.05", "click", "--repeat", "2", "--delay", "60", "1"});
         }}};
    const ShotRun r = runScript(script);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[cli] screenshot mode, please select screen region...\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[cli] captured region: 200x100\n")) << r.err;
    EXPECT_EQ(r.out, "{\"code\":0,\"text\":\"Total 12.50\\n\",\"blockCount\":1}\n");
    EXPECT_EQ(r.recognised.convertToFormat(QImage::Format_RGB32),
              fixture.screen.copy(100, 100, 200, 100).toImage().convertToFormat(QImage::Format_RGB32));
    // The overlay is gone before the engine runs.
    EXPECT_EQ(openOverlay(), nullptr);
}

TEST_F(ShotOverlay, EveryWayOutWithoutAPictureExitsFour)
{
    struct Case {
        const char *name;
        std::function<void(Script &)> build;
    };
    const Case cases[] = {
        {"Escape",
         [](Script &s) {
             s.steps = {{coversScreen, [](ScreenshotDialog *) { xdotoolLater({"key", "Escape"}); }}};
         }},
        {"right click",
         [](Script &s) {
             s.steps = {{coversScreen, [](ScreenshotDialog *) {
                             xdotoolLater({"mousemove", "640", "400", "click", "3"});
                         }}};
         }},
        {"sticker",
         [](Script &s) {
             s.steps = {{coversScreen,
                         [](ScreenshotDialog *) {
                             xdotoolLater(dragArgs({400, 300}, {600, 400}));
                         }},
                        {toolBarShown, [](ScreenshotDialog *o) { clickButton(o, QStringLiteral("贴图")); }}};
         }},
        {"cancel button",
         [](Script &s) {
             s.steps = {{coversScreen,
                         [](ScreenshotDialog *) {
                             xdotoolLater(dragArgs({400, 300}, {600, 400}));
                         }},
                        {toolBarShown, [](ScreenshotDialog *o) { clickButton(o, QStringLiteral("取消")); }}};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        c.build(script);
        const ShotRun r = runScript(script);
        EXPECT_EQ(r.code, 4) << r.err;
        EXPECT_TRUE(has(r.err, "[cli] screenshot cancelled\n")) << r.err;
        EXPECT_EQ(r.out, "{\"code\":4,\"msg\":\"screenshot cancelled\"}\n");
        EXPECT_EQ(r.enginesStarted, 0);
        // The next case's steps must find its own overlay, not this one.
        EXPECT_TRUE(waitFor([] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<ScreenshotDialog *>(w) && w->isVisible())
                    return false;
            return true;
        }));
    }
}

TEST_F(ShotOverlay, CopiedPictureOutlivesTheMode)
{
    Script script;
    script.steps = {{coversScreen,
                     [](ScreenshotDialog *) {
                         xdotoolLater(dragArgs({100, 100}, {300, 200}));
                     }},
                    {toolBarShown, [](ScreenshotDialog *o) { clickButton(o, QStringLiteral("复制")); }},
                    {[](ScreenshotDialog *) { return QGuiApplication::clipboard()->ownsClipboard(); },
                     [](ScreenshotDialog *) {
                         xdotoolLater({"key", "Escape"});
                     }}};
    const ShotRun r = runScript(script);
    EXPECT_EQ(r.code, 4) << r.err;
    // Another process now serves the picture; read it the way any other program would.
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }));
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", "image/png"});
    ASSERT_TRUE(xclip.waitForFinished(60000));
    const QImage pasted = QImage::fromData(xclip.readAllStandardOutput(), "PNG");
    EXPECT_EQ(pasted.size(), QSize(200, 100));
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32),
              fixture.screen.copy(100, 100, 200, 100).toImage().convertToFormat(QImage::Format_RGB32));
}

TEST(ScreenGrabX11, GrabsWhatTheScreenShows)
{
    QWidget window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 60));
    window.setPalette(palette);
    window.setGeometry(300, 200, 120, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    ASSERT_TRUE(waitFor([&] { return showsOnScreen(&window); }));

    QString error;
    const QPixmap grab = ScreenGrab::grabPrimaryScreen(&error);
    ASSERT_FALSE(grab.isNull()) << error.toStdString();
    EXPECT_EQ(grab.size(), QSize(1280, 800));
    EXPECT_EQ(QColor(grab.toImage().pixel(360, 240)), QColor(200, 30, 60));
}

QByteArray paste(const char *target)
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    if (!xclip.waitForFinished(60000) || xclip.exitCode() != 0)
        return QByteArray();
    return xclip.readAllStandardOutput();
}

TEST(ClipboardKeeperX11, ServesTextUntilTheTimeLimit)
{
    const QString text = QStringLiteral("合计 12.50 \"quoted\"");
    // The limit must trip, and leave time for the three pastes before it (each a process, so
    // the limit is far beyond what they take on a busy machine).
    ASSERT_TRUE(ClipboardKeeper::keepText(text, 30));
    EXPECT_EQ(QString::fromUtf8(paste("UTF8_STRING")), text);
    EXPECT_EQ(QString::fromUtf8(paste("text/plain;charset=utf-8")), text);
    const QByteArray targets = paste("TARGETS");
    EXPECT_TRUE(targets.contains("UTF8_STRING")) << targets.toStdString();
    EXPECT_TRUE(waitFor([] { return paste("UTF8_STRING").isEmpty(); }, 120000))
        << "the keeper should have let go after its time limit";
}

TEST(ClipboardKeeperX11, ServesLargeImagesInPieces)
{
    // Noise compresses badly: the PNG is far beyond one X request, so it goes out incrementally.
    QImage noise(900, 700, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, seed >> 8);
        }
    ASSERT_TRUE(ClipboardKeeper::keepImage(noise, 30));
    const QByteArray png = paste("image/png");
    ASSERT_GT(png.size(), 1024 * 1024);
    EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), noise);
}

TEST(ClipboardKeeperX11, HandsOverWhatThisProcessCopied)
{
    // X refuses a selection claim stamped earlier than the current owner's (a keeper of an
    // earlier test): input on one of our windows gives Qt a fresh timestamp, as a user's would.
    struct EnterWatch : QWidget {
        bool entered = false;
        void enterEvent(QEvent *) override { entered = true; }
    } window;
    window.setGeometry(500, 300, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    run({"mousemove", "520", "320", "sleep", "0.05", "mousemove", "540", "340"});
    ASSERT_TRUE(waitFor([&] { return window.entered; })) << "the pointer's input never reached the window";
    QGuiApplication::clipboard()->setText(QStringLiteral("from the process"));
    ASSERT_TRUE(waitFor([] { return QGuiApplication::clipboard()->ownsClipboard(); }));
    ASSERT_TRUE(ClipboardKeeper::keepOwnClipboard(30));
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }));
    EXPECT_EQ(paste("UTF8_STRING"), QByteArray("from the process"));
    // Nothing of ours left to hand over.
    EXPECT_FALSE(ClipboardKeeper::keepOwnClipboard(30));
}

}  // namespace
