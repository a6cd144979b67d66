// The "/tiptrace" request reader and the gate in front of the desktop routes.
#include "capture/CaptureService.h"
#include "http/ServiceRoutes.h"
#include "http/TiptraceRoute.h"

#include <gtest/gtest.h>

namespace {

TEST(TiptraceRequest, TheBodyIsReadAsJson)
{
    // Each of these was misread by the byte search the route used before: a valid escape, a
    // value on the next line, an escaped quote inside the text.
    struct Row {
        QByteArray body;
        std::string text, image, refusal;
        int occurrence;
    } const rows[] = {
        {R"({"action":"list","image":"\/tmp\/a.png"})", "", "/tmp/a.png", "", 1},
        {"{\"action\":\"list\",\"image\":\n  \"/tmp/b.png\"}", "", "/tmp/b.png", "", 1},
        {R"({"action":"check","text":"Invoice No. \"2026"})", "Invoice No. \"2026", "", "", 1},
        {R"({"action":"pos","text":"\u786e\u5b9a","occurrence":2})", "确定", "", "", 2},
        {R"({"action":"pos","text":"a","occurrence":"2"})", "a", "", "", 1},
        {R"({"action":"pos","text":"a","occurrence":-4})", "a", "", "", 1},
        {R"({"text":"a"})", "", "", "缺少 action 参数", 1},
        {R"({"action":5})", "", "", "缺少 action 参数", 1},
        {"", "", "", "缺少 action 参数", 1},
        {"{}", "", "", "缺少 action 参数", 1},
        // A body that is not one JSON object, whole, reads as one without members: nothing of
        // it is done, not even the action of a body cut short or followed by another.
        {"not json", "", "", "缺少 action 参数", 1},
        {R"({"action":"get"} {"action":"click"})", "", "", "缺少 action 参数", 1},
        {R"({"action":"get")", "", "", "缺少 action 参数", 1},
        {R"(["action","get"])", "", "", "缺少 action 参数", 1},
        {R"({"action":"click"})", "", "", "缺少 text 参数", 1},
        {R"({"action":"click","text":7})", "", "", "缺少 text 参数", 1},
        {R"({"action":"Click","text":"a"})", "", "", "未知 action: Click", 1},
        // The system would read a path only up to its NUL.
        {R"({"action":"list","image":"c1.png\u0000.txt"})", "", "", "图片识别失败: image path contains a NUL character",
         1},
        // No screen is read for a picture: its region, however written, is no concern.
        {R"({"action":"list","image":"/tmp/c.png","region":"a,b"})", "", "/tmp/c.png", "", 1},
        {R"({"action":"list","image":"/tmp/c.png","region":[1]})", "", "/tmp/c.png", "", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        const TiptraceHttpRequest r = parseTiptraceRequest(row.body);
        EXPECT_EQ(r.refusal, row.refusal);
        if (!row.refusal.empty())
            continue;
        EXPECT_EQ(r.action.text, row.text);
        EXPECT_EQ(r.image, row.image);
        EXPECT_EQ(r.action.occurrence, row.occurrence);
    }
}

// The region is never refused: four numbers are the rectangle (the capture clips it to the
// screen, and takes a width or height of 0 or less as the whole screen); anything else is the
// whole screen.
TEST(TiptraceRequest, TheRegionIsFourNumbersOrTheWholeScreen)
{
    struct Row {
        QByteArray region;  // the member as written
        int x, y, w, h;
    } const rows[] = {
        {R"("0,0,800,600")", 0, 0, 800, 600},
        {R"("10, 20, 300, 40")", 10, 20, 300, 40},
        {R"("a,10,800,600")", 0, 10, 800, 600},
        {R"("10,10,-5,-5")", 10, 10, -5, -5},
        {R"("a,b,c,d")", 0, 0, 0, 0},
        {R"("0,0,800")", 0, 0, 0, 0},
        {R"("1,2,3,4,5")", 0, 0, 0, 0},
        {R"("")", 0, 0, 0, 0},
        {"[0,0,8,8]", 0, 0, 0, 0},
        {"5", 0, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.region.toStdString());
        const TiptraceHttpRequest r = parseTiptraceRequest(R"({"action":"get","region":)" + row.region + "}");
        EXPECT_TRUE(r.refusal.empty()) << r.refusal;
        EXPECT_EQ(r.region.x, row.x);
        EXPECT_EQ(r.region.y, row.y);
        EXPECT_EQ(r.region.w, row.w);
        EXPECT_EQ(r.region.h, row.h);
    }
}

HttpRequest request(const QByteArray &path, const QByteArray &body, const QByteArray &peer,
                    const QHash<QString, QString> &headers)
{
    HttpRequest r;
    r.method = "POST";
    r.path = path;
    r.body = body;
    r.peerAddress = peer;
    r.headers = headers;
    return r;
}

TEST(DesktopGate, LocalClientsOnly)
{
    // The service's routes on port 18181, with an engine that is free.
    CaptureService capture;
    ServiceRoutes server(
        true, [] { return false; }, [] { return quint16(18181); }, capture);
    const QHash<QString, QString> local{{"host", "127.0.0.1:18181"}};
    const QByteArray refused = R"({"success":false,"data":"","message":"tiptrace is only available from localhost"})";

    struct Row {
        QByteArray peer;
        QHash<QString, QString> headers;
        int status;
    } const rows[] = {
        {"192.168.1.20", local, 403},
        {"::ffff:10.0.0.1", local, 403},
        {"127.0.0.1", {{"host", "evil.example:18181"}}, 403},
        {"127.0.0.1", {{"host", "127.0.0.1:18181"}, {"origin", "http://evil.example"}}, 403},
        {"127.0.0.1", {}, 403},
        {"127.0.0.1", local, 200},
        {"::1", {{"host", "[::1]:18181"}, {"origin", "http://[::1]:18181"}}, 200},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.peer.toStdString());
        const HttpReply tip = server.answer(request("/tiptrace", "{}", row.peer, row.headers)).reply;
        EXPECT_EQ(tip.status, row.status);
        EXPECT_FALSE(tip.cors);
        const HttpReply shot = server.answer(request("/screenshot", "", row.peer, row.headers)).reply;
        EXPECT_EQ(shot.status, row.status);
        if (row.status == 403) {
            EXPECT_EQ(tip.body, refused);
            EXPECT_EQ(shot.body, QByteArray(R"({"code":1,"msg":"screenshot is only available from localhost"})"));
        } else {
            EXPECT_EQ(tip.body, QByteArray(R"({"success":false,"data":"","message":"缺少 action 参数"})"));
            // No X11 screen here: the grab fails and the overlay never opens.
            EXPECT_EQ(shot.body, QByteArray(R"({"code":1,"msg":"screenshot cancelled"})"));
        }
    }

    // Without a screen the request fails as a capture failure, never as a success.
    HttpReply r = server.answer(request("/tiptrace", R"({"action":"get"})", "127.0.0.1", local)).reply;
    EXPECT_EQ(r.body, QByteArray(R"({"success":false,"data":"","message":"屏幕截图失败"})"));

    // A key, when set, is needed before anything else.
    server.setApiKey("secret");
    r = server.answer(request("/tiptrace", R"({"action":"get"})", "127.0.0.1", local)).reply;
    EXPECT_EQ(r.status, 401);
    QHash<QString, QString> withKey = local;
    withKey.insert("x-api-key", "secret");
    r = server.answer(request("/tiptrace", R"({"action":"Get"})", "127.0.0.1", withKey)).reply;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"success":false,"data":"","message":"未知 action: Get"})"));
}

TEST(DesktopGate, NoEngine)
{
    CaptureService capture;
    ServiceRoutes server(
        false, [] { return false; }, [] { return quint16(18182); }, capture);
    const QHash<QString, QString> local{{"host", "localhost:18182"}};
    HttpReply r = server.answer(request("/tiptrace", R"({"action":"get"})", "127.0.0.1", local)).reply;
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray(R"({"success":false,"data":"","message":"OCR engine not ready"})"));
    r = server.answer(request("/screenshot", "", "127.0.0.1", local)).reply;
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"OCR engine not ready"})"));
    // The local test comes first.
    r = server.answer(request("/tiptrace", "", "10.1.1.1", local)).reply;
    EXPECT_EQ(r.status, 403);
}

// While another front end's capture holds the screen (the window's, from its request until
// its overlay has gone), "/screenshot" is turned away before it grabs anything; once the
// screen is free it is served again (here: no screen to grab, so cancelled).
TEST(DesktopGate, ScreenshotWhileTheScreenIsTaken)
{
    CaptureService capture;
    ServiceRoutes server(
        true, [] { return false; }, [] { return quint16(18183); }, capture);
    const QHash<QString, QString> local{{"host", "127.0.0.1:18183"}};
    ASSERT_TRUE(capture.claimScreen());
    EXPECT_FALSE(capture.claimScreen());
    HttpReply r = server.answer(request("/screenshot", "", "127.0.0.1", local)).reply;
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"screenshot already in progress"})"));
    EXPECT_EQ(r.extraHeaders, QByteArray("Retry-After: 1\r\n"));
    EXPECT_TRUE(capture.screenTaken());
    capture.releaseScreen();
    r = server.answer(request("/screenshot", "", "127.0.0.1", local)).reply;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"screenshot cancelled"})"));
    EXPECT_FALSE(capture.screenTaken());
}

}  // namespace
