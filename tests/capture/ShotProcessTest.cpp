// "Pellmor --shot" as a user runs it: real screen, real overlay, real engine, XTest input.
#include "PellmorProcess.h"
#include "XInput.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace xinput;

namespace {

// Runs the built executable as a separate process against a real window showing text. SetUp gives
// each test its own window and waits until it is visible on the screen.
class ShotProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test is skipped rather than failed when nothing exists at kPellmor.
        if (!QFile::exists(kPellmor))
            GTEST_SKIP() << "Pellmor is not built";
        // The window at (100, 100), 200 x 100, is exactly the region passed in
        // RegionRecognisesTheWindowText and the area the drag selects.
        window = std::make_unique<TextWindow>(QRect(100, 100, 200, 100));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 60000));
        // Pellmor reads the screen: the text must be on it.
        ASSERT_TRUE(waitFor([&] { return showsOnScreen(window.get()); }))
            << "the window's text never reached the screen";
    }

    // An ASSERT inside a void helper only returns from the helper. The caller carries on after a
    // failed start, but gtest records the failure.
    void start(QProcess &process, const QStringList &args)
    {
        process.start(kPellmor, args);
        ASSERT_TRUE(process.waitForStarted(60000));
    }

    // Starts an overlay run and waits until its overlay has the keyboard.
    void startOverlay(QProcess &process, const QStringList &extra = {})
    {
        start(process, QStringList{"--shot"} + extra);
        // overlayReady is polled by waitFor. On timeout, the process's stderr so far is printed to
        // show why no overlay appeared.
        ASSERT_TRUE(waitFor(overlayReady))
            << "no overlay; stderr so far: " << process.readAllStandardError().toStdString();
    }

    std::unique_ptr<TextWindow> window;
};

TEST_F(ShotProcess, RegionRecognisesTheWindowText)
{
    QProcess pellmor;
    // The region matches the window exactly. Hello and 42 are checked as substrings because the
    // real engine's full output is not pinned.
    start(pellmor, {"--shot", "--region", "100,100,200,100"});
    const ProcessResult r = finish(pellmor);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] using region: 100,100,200,100\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] captured region: 200x100\n")) << r.err.toStdString();
    EXPECT_TRUE(r.json().startsWith("{\"code\":0,\"text\":\"")) << r.json().toStdString();
    EXPECT_TRUE(r.json().contains("Hello")) << r.json().toStdString();
    EXPECT_TRUE(r.json().contains("42")) << r.json().toStdString();
}

TEST_F(ShotProcess, DragAndDoubleClickRecogniseTheSelection)
{
    QProcess pellmor;
    startOverlay(pellmor, {"--coords"});
    // Input is sent only after startOverlay has seen the overlay ready. The drag from (100, 100)
    // to (300, 200) gives the 200 x 100 region, and the double click inside it confirms the
    // selection.
    drag({100, 100}, {300, 200});
    doubleClick({200, 150});
    const ProcessResult r = finish(pellmor);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[cli] captured region: 200x100\n")) << r.err.toStdString();
    EXPECT_TRUE(r.json().contains("\"blocks\":[{\"text\":\"")) << r.json().toStdString();
    EXPECT_TRUE(r.json().contains("Hello")) << r.json().toStdString();
    EXPECT_TRUE(r.err.contains("blocks (coords/layout mode)\n")) << r.err.toStdString();
}

TEST_F(ShotProcess, EscapeOrRightClickCancel)
{
    // Both cancel gestures run in turn, each with its own process and overlay.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "right click");
        QProcess pellmor;
        startOverlay(pellmor);
        // Either the Escape key or button 3 at (640, 400) must end the run with code 4 and the
        // cancel document.
        if (escape)
            key(QStringLiteral("Escape"));
        else
            click({640, 400}, 3);
        const ProcessResult r = finish(pellmor);
        EXPECT_EQ(r.code, 4) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("[cli] screenshot cancelled\n")) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("{\"code\":4,\"msg\":\"screenshot cancelled\"}\n"));
        // Cancelling happens before the engine is initialised.
        EXPECT_FALSE(r.err.contains("initializing OCR engine"));
    }
}

TEST_F(ShotProcess, RegionErrorsExitFiveBeforeTheEngineStarts)
{
    struct Case {
        const char *region;
        const char *json;
    };
    // A subset of the in-process cases, run here against the real screen; 5000,5000 lies off it.
    const Case cases[] = {
        {"10,,100,100", R"j({"code":5,"msg":"invalid region format, expected x,y,w,h"})j"},
        {"1,2,3", R"j({"code":5,"msg":"region needs 4 values (x,y,w,h)"})j"},
        {"-1,0,10,10", R"j({"code":5,"msg":"invalid region values"})j"},
        {"5000,5000,10,10", R"j({"code":5,"msg":"invalid region values"})j"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.region);
        QProcess pellmor;
        start(pellmor, {"--shot", "--region", c.region});
        const ProcessResult r = finish(pellmor);
        EXPECT_EQ(r.code, 5) << r.err.toStdString();
        // Nothing but the error document: the engine's loaders never printed anything.
        EXPECT_EQ(r.out, QString::fromUtf8(c.json) + "\n");
        // No engine initialisation message may appear on stderr.
        EXPECT_FALSE(r.err.contains("initializing OCR engine")) << r.err.toStdString();
    }
}

}  // namespace
