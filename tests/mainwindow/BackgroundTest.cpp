// Background recognition against a fake engine that the tests hold and release: results, the
// watchdog, late results of timed-out tasks, waiting while the engine is in use, teardown.
#include "FakeEngine.h"
#include "ModalCloser.h"
#include "QtPrint.h"
#include "TestEnv.h"

#include "http/OcrHttpServer.h"
#include "ControllerProbe.h"
#include "TestWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TestHome &home()
{
    static TestHome h;
    return h;
}

QPixmap picture(bool transparent = false)
{
    QImage image(60, 30, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? QColor(0, 0, 0, 0) : QColor(Qt::lightGray));
    return QPixmap::fromImage(image);
}

// The bound only ends a wait for something that is not coming; it never decides a pass.
bool waitUntil(const std::function<bool()> &condition, int ms = 60000)
{
    return QTest::qWaitFor(condition, ms);
}

// Lets every task of the pool end and delivers what they reported back to this thread, so a
// late result has certainly arrived before the test looks for its traces.
void drainTasks()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Releases a held engine as soon as the window's teardown has begun. Teardown stops the HTTP
// service before it waits for the tasks, so the service's port refusing connections is the
// sign; a teardown that did not wait would have let the engine go with the task still on it.
class ReleaseAtTeardown {
public:
    ReleaseAtTeardown(FakeEngine &engine, quint16 port)
    {
        thread_ = std::thread([&engine, port] {
            for (;;) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const bool refused = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0;
                ::close(fd);
                if (refused)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            engine.release();
        });
    }
    ~ReleaseAtTeardown() { thread_.join(); }

private:
    std::thread thread_;
};

class Background : public ::testing::Test {
protected:
    void SetUp() override
    {
        home().reset();
        log = std::make_unique<FakeEngineLog>();
        FakeEngineLog *l = log.get();
        window = std::make_unique<TestWindow>([this, l] {
            auto engine = std::make_shared<FakeEngine>(*l);
            fake = engine.get();
            return engine;
        });
    }
    void TearDown() override
    {
        // A test that stopped early must not leave a task waiting for ever.
        if (fake && log->destroyed.load() == 0)
            fake->release();
        window.reset();
        // Whatever still ran has let go of the engine by now, exactly once.
        EXPECT_TRUE(waitUntil([&] { return log->destroyed.load() == 1; }));
        EXPECT_LE(log->maxConcurrent.load(), 1);
    }
    bool buttonsEnabled() const
    {
        return window->probe().screenshotButton()->isEnabled() && window->probe().tableButton()->isEnabled() &&
               window->probe().extractButton()->isEnabled() && window->probe().fileButton()->isEnabled();
    }
    bool buttonsDisabled() const
    {
        return !window->probe().screenshotButton()->isEnabled() && !window->probe().tableButton()->isEnabled() &&
               !window->probe().extractButton()->isEnabled() && !window->probe().fileButton()->isEnabled();
    }
    QString editorText() const { return window->probe().resultEdit()->toPlainText(); }
    // Starts the window's HTTP service on a free port (its notices go nowhere) and says which.
    quint16 startService()
    {
        window->controller()->attachView(nullptr, nullptr);
        window->controller()->http().start(0);
        OcrHttpServer *server = window->controller()->http().server();
        return server ? server->port() : 0;
    }

    std::unique_ptr<FakeEngineLog> log;
    FakeEngine *fake = nullptr;
    std::unique_ptr<TestWindow> window;
};

}  // namespace

TEST_F(Background, ResultArrivesAndButtonsComeBack)
{
    fake->setTexts({"first line", "second line"});
    fake->hold();
    window->controller()->recognition().processImage(picture());
    EXPECT_TRUE(window->controller()->job().busy());
    EXPECT_TRUE(buttonsDisabled());
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("正在识别..."));
    ASSERT_TRUE(waitUntil([&] { return log->calls.load() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->controller()->job().busy());
    fake->release();
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_EQ(editorText(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("识别完成"));
    EXPECT_EQ(window->controller()->results().lastBlocks().size(), 2u);
}

TEST_F(Background, TransparentImagesAreRecognisedOnWhite)
{
    window->controller()->recognition().processImage(picture(true));
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    std::lock_guard<std::mutex> lock(log->mutex);
    const QImage seen = log->lastPicture;
    ASSERT_FALSE(seen.isNull());
    EXPECT_EQ(seen.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Background, SecondRequestWhileBusyIsRefusedVisibly)
{
    fake->setTexts({"the running one"});
    fake->hold();
    window->controller()->recognition().processImage(picture());
    window->controller()->recognition().processImage(picture(), true);
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("上一次识别尚未完成，请稍候..."));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("上一次识别尚未完成，请稍候..."));
    EXPECT_FALSE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    fake->release();
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(editorText(), QStringLiteral("the running one"));
    EXPECT_EQ(log->calls.load(), 1);
}

// Another user of the engine (the HTTP service the window lends it to) recognising on a
// thread of its own, held inside its recognition until the fake engine is released.
class OtherUser {
public:
    explicit OtherUser(EngineHolder &engine)
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::gray);
        thread_ = std::thread([&engine, image] {
            engine.recognize(
                PixelView{image.constBits(), image.width(), image.height(), static_cast<size_t>(image.bytesPerLine())});
        });
    }
    ~OtherUser() { thread_.join(); }

private:
    std::thread thread_;
};

// A recognition that finds the engine in use elsewhere waits its turn instead of being turned
// away: the window says so, its buttons stay as during a recognition, the watchdog waits for
// the turn, and the picture is recognised once the engine is free.
TEST_F(Background, ATaskWaitsForTheEngineInUseElsewhereAndSaysSo)
{
    ControllerProbe probe(*window->controller());
    probe.setWatchdogInterval(250);
    fake->setTexts({"after the wait"});
    fake->hold();
    EngineHolder &engine = *window->controller()->work().engine();
    OtherUser other(engine);
    ASSERT_TRUE(waitUntil([&] { return log->calls.load() == 1; }));

    window->controller()->recognition().processImage(picture());
    EXPECT_TRUE(window->controller()->job().busy());
    ASSERT_TRUE(waitUntil([&] { return window->controller()->job().waiting(); }));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("等待识别引擎…"));
    EXPECT_EQ(window->probe().statusBarText(), QStringLiteral("等待识别引擎…"));
    EXPECT_FALSE(buttonsEnabled());
    EXPECT_FALSE(probe.watchdogRunning());
    EXPECT_EQ(engine.waitingTurns(), 1);

    // A second picture of the window while it waits is the window's own job: refused as ever.
    window->controller()->recognition().processImage(picture());
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("上一次识别尚未完成，请稍候..."));

    probe.setWatchdogInterval(600000);
    fake->release();
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(editorText(), QStringLiteral("after the wait"));
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_FALSE(window->controller()->job().waiting());
    EXPECT_EQ(log->calls.load(), 2);
}

TEST_F(Background, WatchdogFreesTheWindowAndTheLateResultIsDropped)
{
    ControllerProbe(*window->controller()).setWatchdogInterval(250);
    window->probe().resultEdit()->setPlainText(QStringLiteral("old result"));
    fake->setTexts({"late text"});
    fake->hold();
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("识别超时(30秒)，请重试"));
    // The editor keeps what the user had.
    EXPECT_EQ(editorText(), QStringLiteral("old result"));
    EXPECT_FALSE(window->controller()->work().engineIdle());

    // The engine is still in use: a new recognition waits its turn behind the timed-out one.
    ControllerProbe(*window->controller()).setWatchdogInterval(600000);
    window->controller()->recognition().processImage(picture());
    EXPECT_TRUE(window->controller()->job().busy());
    ASSERT_TRUE(waitUntil([&] { return window->controller()->job().waiting(); }));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("等待识别引擎…"));

    // The late answer is dropped; the waiting one shows its own result.
    fake->setTexts({"fresh text"});
    fake->release();
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    drainTasks();
    EXPECT_TRUE(window->controller()->work().engineIdle());
    EXPECT_EQ(editorText(), QStringLiteral("fresh text"));
    EXPECT_EQ(log->calls.load(), 2);
}

TEST_F(Background, ExtractionWatchdogAndLateExtractionResult)
{
    ControllerProbe(*window->controller()).setWatchdogInterval(250);
    window->probe().resultEdit()->setPlainText(QStringLiteral("old result"));
    fake->hold();
    window->controller()->recognition().processStructuredImage(picture(), QStringLiteral("plate"));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("正在智能提取..."));
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("智能提取超时，请换一张更清晰的图片重试"));
    fake->release();
    drainTasks();
    EXPECT_TRUE(window->controller()->work().engineIdle());
    EXPECT_EQ(editorText(), QStringLiteral("old result"));
}

TEST_F(Background, ExtractionShowsTheListing)
{
    fake->setTexts({"京A12345"});
    window->controller()->recognition().processStructuredImage(picture(), QStringLiteral("plate"));
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("智能提取完成"));
    EXPECT_TRUE(editorText().contains(QStringLiteral("京A12345"))) << editorText().toStdString();
}

TEST_F(Background, AnEngineExceptionBecomesAVisibleFailure)
{
    window->probe().resultEdit()->setPlainText(QStringLiteral("old result"));
    fake->throwNext = true;
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("识别失败"));
    EXPECT_EQ(editorText(), QStringLiteral("old result"));
    EXPECT_TRUE(buttonsEnabled());

    fake->throwNext = true;
    window->controller()->recognition().processStructuredImage(picture(), QStringLiteral("id_card"));
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("智能提取失败"));
    EXPECT_EQ(editorText(), QStringLiteral("old result"));
}

TEST_F(Background, AnEmptyAnswerKeepsTheEditorAndSaysSo)
{
    struct Case {
        const char *name;
        std::vector<std::string> texts;
        bool coords;
        bool extraction;
        QString notice;
    };
    const Case cases[] = {
        {"no block", {}, false, false, QStringLiteral("识别完成(空)")},
        {"blocks without text", {"", " "}, false, false, QStringLiteral("识别完成(空)")},
        {"coordinate view, no block", {}, true, false, QStringLiteral("识别完成(空)")},
        {"extraction, no block", {}, false, true, QStringLiteral("智能提取完成，但未识别到文字")},
    };
    // The blocks behind the text in the editor, which exports read with it.
    fake->setTexts({"kept"});
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    for (const Case &c : cases) {
        window->probe().resultEdit()->setPlainText(QStringLiteral("the user's own text"));
        fake->setTexts(c.texts);
        changeOptions(window->controller(), [&](WindowOptions &o) { o.coord_mode = c.coords; });
        if (c.extraction)
            window->controller()->recognition().processStructuredImage(picture(), QStringLiteral("plate"));
        else
            window->controller()->recognition().processImage(picture());
        ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); })) << c.name;
        EXPECT_EQ(editorText(), QStringLiteral("the user's own text")) << c.name;
        EXPECT_EQ(window->probe().statusText(), c.notice) << c.name;
        // In the status bar, and it stays there: the editor's text is not this answer.
        EXPECT_EQ(window->probe().noticeText(), c.notice) << c.name;
        EXPECT_EQ(window->probe().saveLocationLabel()->text(), c.notice) << c.name;
        ASSERT_EQ(window->controller()->results().lastBlocks().size(), 1u) << c.name;
        EXPECT_EQ(window->controller()->results().lastBlocks()[0].text, "kept") << c.name;
    }
}

TEST_F(Background, ARecognisedTextReplacesTheEditorInOneUndoStep)
{
    window->probe().resultEdit()->setFocus();
    QTest::keyClicks(window->probe().resultEdit(), QStringLiteral("typed"));
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(editorText(), QStringLiteral("hello fake"));
    QTest::keyClick(window->probe().resultEdit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editorText(), QStringLiteral("typed"));
    QTest::keyClick(window->probe().resultEdit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editorText(), QStringLiteral("hello fake"));

    // The clear button too.
    window->probe().clearButton()->click();
    EXPECT_EQ(editorText(), QString());
    QTest::keyClick(window->probe().resultEdit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editorText(), QStringLiteral("hello fake"));
}

TEST_F(Background, TableRequestWithoutAGridWarns)
{
    ModalCloser closer;
    fake->setTexts({"only one line"});
    window->probe().resultEdit()->setPlainText(QStringLiteral("old"));
    window->controller()->recognition().processImage(picture(), true);
    EXPECT_FALSE((window->controller()->capture().purpose() == CaptureFlow::Purpose::Table));
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    ASSERT_TRUE(waitUntil([&] { return !closer.seen.isEmpty(); }));
    EXPECT_EQ(closer.seen, QStringList{"表格识别|当前结果没有可还原的表格结构。"});
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("表格识别完成，但未找到可导出的表格结构"));
    EXPECT_EQ(editorText(), QStringLiteral("old"));

    // Nothing recognised at all is no table either; the editor still keeps its text.
    closer.seen.clear();
    fake->setTexts({});
    window->controller()->recognition().processImage(picture(), true);
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy() && !closer.seen.isEmpty(); }));
    EXPECT_EQ(closer.seen, QStringList{"表格识别|当前结果没有可还原的表格结构。"});
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("表格识别完成，但未找到可导出的表格结构"));
    EXPECT_EQ(editorText(), QStringLiteral("old"));
}

TEST_F(Background, AFailureStaysInSightUntilTheNextRecognition)
{
    // Notices of this window go after 30 ms; a failure does not.
    window->probe().setNoticeInterval(30);
    window->probe().resultEdit()->setPlainText(QStringLiteral("the user's own edit"));
    fake->throwNext = true;
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_FALSE(waitUntil([&] { return window->probe().noticeText().isEmpty(); }, 400));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("识别失败"));
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("识别失败"));
    EXPECT_TRUE(window->probe().saveLocationLabel()->styleSheet().contains(QStringLiteral("#c62828")));
    EXPECT_EQ(editorText(), QStringLiteral("the user's own edit"));

    // The next recognition takes it away and shows that it works, then its own answer shows.
    changeOptions(window->controller(), [&](WindowOptions &o) { o.auto_save_path = QStringLiteral("/results"); });
    window->probe().updateHotkeyHint();
    fake->hold();
    window->controller()->recognition().processImage(picture());
    EXPECT_TRUE(window->probe().noticeText().isEmpty());
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("识别中…"));
    EXPECT_FALSE(window->probe().saveLocationLabel()->styleSheet().contains(QStringLiteral("#c62828")));
    // A notice meanwhile goes before it, and after its time the work shows again.
    window->controller()->results().notice(QStringLiteral("passing note"));
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("passing note"));
    ASSERT_TRUE(waitUntil([&] { return window->probe().noticeText().isEmpty(); }));
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("识别中…"));
    fake->release();
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(editorText(), QStringLiteral("hello fake"));
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("保存位置: /results"));

    // An ordinary notice still goes after its time.
    window->controller()->results().notice(QStringLiteral("passing note"));
    EXPECT_TRUE(waitUntil([&] { return window->probe().noticeText().isEmpty(); }));
}

TEST_F(Background, CoordinateView)
{
    changeOptions(window->controller(), [&](WindowOptions &o) { o.coord_mode = true; });
    fake->setTexts({"a", "b"});
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("识别完成 (2 个文本块)"));
    EXPECT_TRUE(editorText().startsWith(QStringLiteral("识别结果:\na\nb\n\n详细信息:\n文本块 1: a\n")));
}

TEST_F(Background, CustomServiceFailureIsNamed)
{
    // A model that takes images: the service is asked (and is not available in this build).
    changeOptions(window->controller(),
                  [&](WindowOptions &o) { o.recognition_service_mode = QStringLiteral("custom"); });
    changeOptions(window->controller(), [&](WindowOptions &o) { o.custom_api_model = QStringLiteral("gpt-4o-mini"); });
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("自定义 AI 服务识别失败，请检查 API 设置"));
    EXPECT_EQ(log->calls.load(), 0);

    // A text-only model falls back to the local engine.
    changeOptions(window->controller(),
                  [&](WindowOptions &o) { o.custom_api_model = QStringLiteral("deepseek-chat"); });
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(log->calls.load(), 1);
    EXPECT_EQ(editorText(), QStringLiteral("hello fake"));

    // Another case is not the custom service.
    changeOptions(window->controller(),
                  [&](WindowOptions &o) { o.recognition_service_mode = QStringLiteral("Custom"); });
    changeOptions(window->controller(), [&](WindowOptions &o) { o.custom_api_model = QStringLiteral("gpt-4o"); });
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    EXPECT_EQ(log->calls.load(), 2);
}

TEST_F(Background, TeardownWaitsForTheRunningTask)
{
    // The task holds the engine until the window's teardown has begun; the wait is bounded
    // far beyond its end.
    const quint16 port = startService();
    ASSERT_NE(port, 0);
    fake->hold();
    ControllerProbe(*window->controller()).setTeardownWait(600000);
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return fake->waiting(); }));
    {
        ReleaseAtTeardown release(*fake, port);
        window.reset();
    }
    // The destructor waited: the task had ended and the engine is gone right away.
    EXPECT_EQ(log->destroyed.load(), 1);
    EXPECT_EQ(log->concurrent.load(), 0);
}

TEST_F(Background, TeardownWithAShortBoundLeavesTheEngineToTheTask)
{
    fake->hold();
    ControllerProbe(*window->controller()).setTeardownWait(50);
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return log->calls.load() == 1; }));
    window.reset();
    // The task still recognises on an engine that is alive; it lets go when done.
    EXPECT_EQ(log->destroyed.load(), 0);
    fake->release();
    EXPECT_TRUE(waitUntil([&] { return log->destroyed.load() == 1; }));
}

TEST_F(Background, TeardownAfterAWatchdog)
{
    const quint16 port = startService();
    ASSERT_NE(port, 0);
    ControllerProbe(*window->controller()).setWatchdogInterval(250);
    ControllerProbe(*window->controller()).setTeardownWait(600000);
    fake->hold();
    window->controller()->recognition().processImage(picture());
    ASSERT_TRUE(waitUntil([&] { return !window->controller()->job().busy(); }));
    ASSERT_FALSE(window->controller()->work().engineIdle());
    {
        ReleaseAtTeardown release(*fake, port);
        window.reset();
    }
    EXPECT_EQ(log->destroyed.load(), 1);
}
