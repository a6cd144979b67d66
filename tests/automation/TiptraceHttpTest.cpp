// The desktop routes of the running service: the same actions as the command give the same
// answers, the overlay of "/screenshot" is driven by real input, and only local pages get in.
#include "TiptraceTestSupport.h"

#include "tests/support/TextPicture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One test window and one service serve every test of the suite. They are made once in
// SetUpTestSuite and checked before each test, so a missing one fails each test with a message
// instead of crashing it.
class DesktopRoutes : public ::testing::Test {
protected:
    // sharedTargetWindow() may return null; a service that fails to start is deleted and left
    // null, and SetUp reports either case.
    static void SetUpTestSuite()
    {
        window = sharedTargetWindow();
        service = new ServiceProcess;
        if (!service->start()) {
            delete service;
            service = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(window, nullptr) << "the test window did not come up";
        ASSERT_NE(service, nullptr) << "the service did not start";
        // Syncs with the window and drops the events left by earlier tests, so the log filters in
        // each test only see its own input.
        window->takeLog();
    }

    // The pointer is parked first so the command reads the screen with no button in a hover state.
    // The output is trimmed because it is compared byte for byte with the service's body.
    static QByteArray command(const QStringList &args)
    {
        parkPointer();
        return runTiptrace(args).out.trimmed();
    }
    // The pointer is parked the same way as for command(), so both readings of the screen start
    // alike.
    static HttpResult post(const QByteArray &body, const QStringList &headers = QStringList())
    {
        parkPointer();
        return httpPost(service->port(), QStringLiteral("/tiptrace"), body, headers);
    }

    // Static because the whole suite shares them; they are defined just below the class.
    static TargetWindow *window;
    static ServiceProcess *service;
};

TargetWindow *DesktopRoutes::window = nullptr;
ServiceProcess *DesktopRoutes::service = nullptr;

// The service's list beside the command's of the same blocks: the same bytes but for the
// scores, which the service writes with exactly two decimals.
void expectSameListWithTwoDecimalScores(const QByteArray &fromService, const QByteArray &fromCommand)
{
    // Captures the raw text of each score value up to the next comma or brace: from
    // "score":0.987654, it captures 0.987654.
    const QRegularExpression score(QStringLiteral(R"("score":([^,}]*))"));
    const auto scoresOf = [&](const QByteArray &list) {
        QStringList scores;
        auto it = score.globalMatch(QString::fromUtf8(list));
        while (it.hasNext())
            scores << it.next().captured(1);
        return scores;
    };
    // Scores are compared by position, so both lists must hold the same number of them, in the
    // same order.
    const QStringList service = scoresOf(fromService), command = scoresOf(fromCommand);
    ASSERT_EQ(service.size(), command.size()) << fromService.constData() << "\n" << fromCommand.constData();
    for (int i = 0; i < service.size(); ++i) {
        // The service's score must be 0.xx or 1.xx. The 0.0051 margin covers rounding to two
        // decimals: a command score of 0.994999 written as 0.99 differs by 0.004999.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[01]\\.\\d\\d$")).match(service[i]).hasMatch())
            << service[i].toStdString();
        EXPECT_NEAR(service[i].toDouble(), command[i].toDouble(), 0.0051) << service[i].toStdString();
    }
    // With every score replaced by S, the rest of both lists must match exactly.
    EXPECT_EQ(QString::fromUtf8(fromService).replace(score, QStringLiteral("\"score\":S")),
              QString::fromUtf8(fromCommand).replace(score, QStringLiteral("\"score\":S")));
}

TEST_F(DesktopRoutes, SameAnswersAsTheCommand)
{
    // The region is the "Save as" button grown by 30 px on the left and right and 25 px at the top
    // and bottom, written x,y,w,h. A button at 100,200 of size 80x30 gives "70,175,140,80".
    const QRect saveAs = window->button("Save as");
    const QString region = QStringLiteral("%1,%2,%3,%4")
                               .arg(saveAs.x() - 30)
                               .arg(saveAs.y() - 25)
                               .arg(saveAs.width() + 60)
                               .arg(saveAs.height() + 50);
    // Each pair asks the command and the service for the same thing; the body spells the location
    // "右下" where the command says bottomright, and both must answer alike.
    struct Pair {
        QStringList args;
        QByteArray body;
    } const pairs[] = {
        {{"-pos", "Cancel"}, R"({"action":"pos","text":"Cancel"})"},
        {{"-pos", "save", "-n", "2", "-loc", "bottomright"},
         R"({"action": "pos", "text": "save", "occurrence": 2, "location": "右下"})"},
        {{"-pos", "Save", "-r", region},
         QByteArray(R"({"action":"pos","text":"Save","region":")") + region.toUtf8() + "\"}"},
        {{"-check", "Save"}, R"({"action":"check","text":"Save"})"},
        {{"-check", "save"}, R"({"action":"check","text":"save"})"},
        {{"-posall", "-loc", "topleft"}, R"({"action":"posall","location":"topleft"})"},
        {{"-get"}, R"({"action":"get"})"},
        {{"-move", "Save as"}, R"({"action":"move","text":"Save as"})"},
        {{"-pos", "Nothing"}, R"({"action":"pos","text":"Nothing"})"},
    };
    // Command first, then service, for each pair; the service must answer 200 with JSON content
    // and the very bytes the command printed, failures included.
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.body.toStdString());
        const QByteArray fromCommand = command(p.args);
        const HttpResult fromService = post(p.body);
        EXPECT_EQ(fromService.status, 200);
        EXPECT_TRUE(fromService.headers.contains("application/json; charset=utf-8"));
        EXPECT_EQ(fromService.body, fromCommand);
    }
    // The service holds the clipboard itself while it runs.
    const QJsonObject got = QJsonDocument::fromJson(post(R"({"action":"get"})").body).object();
    EXPECT_EQ(QString::fromUtf8(clipboardText()), got.value("data").toString());

    // The list too: both write the blocks of the same screen alike, the service its scores
    // with two decimals.
    const QByteArray listedByCommand = command({"-list"});
    // The list of the screen must hold at least three blocks, one for each of the window's three
    // buttons.
    const HttpResult listed = post(R"({"action":"list"})");
    expectSameListWithTwoDecimalScores(listed.body, listedByCommand);
    ASSERT_GE(QJsonDocument::fromJson(listed.body).object().value("data").toArray().size(), 3)
        << listed.body.constData();

    // And the same picture file, with text and without.
    QTemporaryDir dir;
    // One picture holds rendered text and one is plain white; only the first may yield "2026".
    ASSERT_TRUE(textPicture(QStringLiteral("Karvo 2026")).save(dir.filePath("words.png")));
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(dir.filePath("blank.png")));
    for (const char *name : {"words.png", "blank.png"}) {
        SCOPED_TRACE(name);
        const QByteArray body = QByteArray(R"({"action":"list","image":")") + dir.filePath(name).toUtf8() + "\"}";
        const QByteArray fromService = post(body).body;
        expectSameListWithTwoDecimalScores(fromService, command({"-list", "-image", dir.filePath(name)}));
        EXPECT_EQ(fromService.contains("2026"), QByteArray(name) == "words.png") << fromService.constData();
    }
    // A picture with no text is still a success, with an empty data array and this exact message.
    EXPECT_EQ(post(QByteArray(R"({"action":"list","image":")") + dir.filePath("blank.png").toUtf8() + "\"}").body,
              QByteArray("{\"success\":true,\"data\":[],\"message\":\"识别完成\"}"));
}

// A FIFO named as the picture is refused at once: neither the service nor the command waits
// for a writer, so the request is answered while nobody writes to it.
TEST_F(DesktopRoutes, AnImageThatIsAFifoIsRefusedWithoutWaiting)
{
    // A named pipe is made with a picture's name; nothing ever writes to it.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Should something wait on it after all, it gets its end of file when the test ends.
    struct LetGo {
        QByteArray path;
        ~LetGo()
        {
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    } letGo{QFile::encodeName(fifo)};

    const HttpResult r = post(QByteArray(R"({"action":"list","image":")") + fifo.toUtf8() + "\"}");
    EXPECT_EQ(r.status, 200);
    const QJsonObject json = QJsonDocument::fromJson(r.body).object();
    // toBool(true) makes a missing "success" count as true, so the check also fails when the
    // member is absent.
    EXPECT_FALSE(json.value("success").toBool(true)) << r.body.constData();
    EXPECT_EQ(json.value("message").toString(), QStringLiteral("图片识别失败")) << r.body.constData();
    const QByteArray fromCommand = command({"-list", "-image", fifo});
    EXPECT_FALSE(QJsonDocument::fromJson(fromCommand).object().value("success").toBool(true))
        << fromCommand.constData();
}

TEST_F(DesktopRoutes, ClickOverHttp)
{
    // "SAVE" in capitals matches the buttons regardless of case, and the second match is the "Save
    // as" button.
    const HttpResult r = post(R"({"action":"click","text":"SAVE","occurrence":2})");
    const QJsonObject json = QJsonDocument::fromJson(r.body).object();
    ASSERT_TRUE(json.value("success").toBool()) << r.body.constData();
    int x = 0, y = 0;
    // The data is "x,y", and the point clicked must lie inside the "Save as" button.
    ASSERT_TRUE(parsePoint(json.value("data").toString().toUtf8(), x, y));
    EXPECT_TRUE(window->button("Save as").contains(x, y));
    // The message repeats the text as it was asked for, not as it was found.
    EXPECT_EQ(json.value("message").toString(), "已点击: SAVE (" + json.value("data").toString() + ")");
    EXPECT_TRUE(window->waitForLine(QRegularExpression("^click\tSave as$")))
        << window->takeLog().join('\n').toStdString();
    // Drops the click lines so that the right-press count below starts from nothing.
    window->takeLog();

    const HttpResult right = post(R"({"action":"right","text":"cancel"})");
    EXPECT_TRUE(right.body.startsWith("{\"success\":true,")) << right.body.constData();
    const QRegularExpression rightPress("^press\tright\t.*\tCancel$");
    EXPECT_TRUE(window->waitForLine(rightPress));
    // Exactly one right press reached "Cancel", so the request pressed once and no more.
    EXPECT_EQ(window->takeLog().filter(rightPress).size(), 1);

    // Every refusal is a 200 with success false and an exact message. An empty body lacks an
    // action, an action in the wrong case is unknown, an empty text is missing, and a region off
    // the screen fails the capture.
    struct Refusal {
        QByteArray body;
        QByteArray reply;
    } const refusals[] = {
        {"", R"({"success":false,"data":"","message":"缺少 action 参数"})"},
        {R"({"action":"Click","text":"Save"})", R"({"success":false,"data":"","message":"未知 action: Click"})"},
        {R"({"action":"click"})", R"({"success":false,"data":"","message":"缺少 text 参数"})"},
        {R"({"action":"click","text":""})", R"({"success":false,"data":"","message":"缺少 text 参数"})"},
        {R"({"action":"click","text":"Save","image":"/nonexistent.png"})",
         R"({"success":false,"data":"","message":"图片识别失败"})"},
        {R"({"action":"get","region":"5000,5000,10,10"})", R"({"success":false,"data":"","message":"屏幕截图失败"})"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.body.toStdString());
        const HttpResult answer = post(refusal.body);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, refusal.reply);
    }
    // No refused request moved a button: the log holds no press, double or click line.
    EXPECT_TRUE(window->takeLog().filter(QRegularExpression("^(press|double|click)")).isEmpty());
}

// A region that is no rectangle on the screen (three numbers, no width, not numbers, not a
// string) is the whole screen, as the service's request leaves it to the capture.
TEST_F(DesktopRoutes, ARegionThatIsNoRegionIsTheWholeScreen)
{
    // The list of the whole screen is the baseline; each malformed region below must give the same
    // bytes.
    const HttpResult whole = post(R"({"action":"list"})");
    ASSERT_TRUE(whole.body.contains("Save as")) << whole.body.constData();
    for (const QByteArray region :
         {R"("0,0,800")", R"("10,10,0,50")", R"("10,10,200,-1")", R"("a,b,c,d")", "[0,0,8,8]"}) {
        SCOPED_TRACE(region.constData());
        const HttpResult r = post(R"({"action":"list","region":)" + region + "}");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, whole.body);
    }
}

TEST_F(DesktopRoutes, OnlyLocalPagesGetIn)
{
    const QByteArray refused = R"({"success":false,"data":"","message":"tiptrace is only available from localhost"})";
    const QByteArray get = R"({"action":"get"})";
    // A request carrying a foreign page's Origin is refused with 403, and the reply carries no
    // CORS header that would let that page read it.
    HttpResult r = post(get, {"Origin: http://evil.example"});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, refused);
    EXPECT_FALSE(r.headers.toLower().contains("access-control-allow-origin"));
    // The right port under a foreign host name is refused as well, so a name that resolves to this
    // machine is not enough.
    r = post(get, {"Host: rebound.example:" + QString::number(service->port())});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, refused);
    // "/screenshot" refuses in its own reply format, code and msg.
    r = httpPost(service->port(), "/screenshot", QByteArray(), {"Origin: http://evil.example"});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"screenshot is only available from localhost"})"));
    // A page of the service itself may.
    r = post(get, {"Origin: http://127.0.0.1:" + QString::number(service->port())});
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.startsWith("{\"success\":true,")) << r.body.constData();
}

// Starts a "/screenshot" request; waitForOverlay() waits until its overlay takes input.
class PendingScreenshot {
public:
    // curl runs in the background rather than through runProgram, so the test can drive the
    // overlay while the request is still open.
    explicit PendingScreenshot(quint16 port)
    {
        // Uses the same arguments as httpPost, so finish() can read the output with
        // parseCurlOutput.
        curl_.start(QStringLiteral("curl"), curlArguments(port, QStringLiteral("/screenshot"), QByteArray(), {}));
        curl_.waitForStarted(kGiveUpMs);
    }
    // The overlay takes the pointer and the keys once the window manager has made it the
    // active window; false when the request ended first.
    bool waitForOverlay()
    {
        // Polls the title of the active window until it is the overlay's. Waiting on curl doubles
        // as the pause between polls and ends the loop early if the request answers first.
        QElapsedTimer t;
        t.start();
        while (pending() && t.elapsed() < kGiveUpMs) {
            const RunResult active =
                runProgram(QStringLiteral("xdotool"), {"getactivewindow", "getwindowname"}, kGiveUpMs);
            if (QString::fromUtf8(active.out).trimmed() == QStringLiteral("截图识别 - 拖拽选择区域"))
                return true;
            curl_.waitForFinished(50);
        }
        return false;
    }
    // Waits up to the bound, then parses what curl has written to stdout by then.
    HttpResult finish()
    {
        QElapsedTimer t;
        t.start();
        while (curl_.state() != QProcess::NotRunning && t.elapsed() < kGiveUpMs)
            curl_.waitForFinished(50);
        return parseCurlOutput(curl_.readAllStandardOutput());
    }
    bool pending() const { return curl_.state() != QProcess::NotRunning; }

private:
    // Only ends a wait for something that is not coming.
    static constexpr int kGiveUpMs = 120000;
    QProcess curl_;
};

TEST_F(DesktopRoutes, ScreenshotSelectionIsRecognised)
{
    const QRect cancel = window->button("Cancel");
    PendingScreenshot first(service->port());
    // The first request's overlay must be active before anything else is sent.
    ASSERT_TRUE(first.waitForOverlay());

    // One overlay at a time: a second request is turned away at once.
    const HttpResult second = httpPost(service->port(), QStringLiteral("/screenshot"), QByteArray());
    EXPECT_EQ(second.status, 503);
    EXPECT_EQ(second.body, QByteArray(R"({"code":1,"msg":"screenshot already in progress"})"));
    EXPECT_TRUE(first.pending());

    // The selection is the "Cancel" button grown by 20 px on the left and right and 15 px at the
    // top and bottom.
    const QRect around = cancel.adjusted(-20, -15, 20, 15);
    // Presses at the top left, drags through the centre to the bottom right and releases. A double
    // click inside the selection then lets the request answer with the text found there; the
    // pauses give the overlay time to see each step.
    ASSERT_TRUE(xdotool({"mousemove",
                         QString::number(around.left()),
                         QString::number(around.top()),
                         "sleep",
                         "0.1",
                         "mousedown",
                         "1",
                         "sleep",
                         "0.1",
                         "mousemove",
                         QString::number(around.center().x()),
                         QString::number(around.center().y()),
                         "sleep",
                         "0.1",
                         "mousemove",
                         QString::number(around.right()),
                         QString::number(around.bottom()),
                         "sleep",
                         "0.1",
                         "mouseup",
                         "1",
                         "sleep",
                         "0.3",
                         "mousemove",
                         QString::number(around.center().x()),
                         QString::number(around.center().y()),
                         "sleep",
                         "0.1",
                         "click",
                         "--repeat",
                         "2",
                         "--delay",
                         "60",
                         "1"}));
    // The recognised text of the selection must be "Cancel", with code 0.
    const HttpResult done = first.finish();
    EXPECT_EQ(done.status, 200);
    const QJsonObject json = QJsonDocument::fromJson(done.body).object();
    EXPECT_EQ(json.value("code").toInt(), 0) << done.body.constData();
    EXPECT_EQ(json.value("text").toString().trimmed(), "Cancel") << done.body.constData();
    // The overlay was over the window: nothing reached the buttons.
    EXPECT_TRUE(window->takeLog().filter(QRegularExpression("^(press|double|click)")).isEmpty());

    // A second overlay is closed with Escape, and the request answers that it was cancelled.
    PendingScreenshot cancelled(service->port());
    ASSERT_TRUE(cancelled.waitForOverlay());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    const HttpResult none = cancelled.finish();
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, QByteArray(R"({"code":1,"msg":"screenshot cancelled"})"));
}

}  // namespace
