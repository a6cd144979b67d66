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
        // A body that is not one JSON object says so; before, it read as one without members.
        {"not json", "", "", "无效的 JSON 请求: illegal value (offset 1)", 1},
        {R"({"action":"get"} {"action":"click"})", "", "", "无效的 JSON 请求: garbage at the end of the document (offset 17)", 1},
        {R"(["action","get"])", "", "", "无效的 JSON 请求: the body must be a JSON object", 1},
        {R"({"action":"click"})", "", "", "缺少 text 参数", 1},
        {R"({"action":"click","text":7})", "", "", "缺少 text 参数", 1},
        {R"({"action":"Click","text":"a"})", "", "", "未知 action: Click", 1},
        // The system would read a path only up to its NUL.
        {R"({"action":"list","image":"c1.png\u0000.txt"})", "", "", "图片识别失败: image path contains a NUL character", 1},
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

TEST(TiptraceRequest, AMalformedRegionIsRefusedWithItsReason)
{
    // A region that is no region must not quietly mean the whole screen: a click could land
    // outside the area asked for.
    const TiptraceHttpRequest good = parseTiptraceRequest(R"({"action":"get","region":"0,0,800,600"})");
    EXPECT_TRUE(good.refusal.empty());
    EXPECT_TRUE(good.hasRegion);
    EXPECT_EQ(good.w, 800);
    EXPECT_EQ(good.h, 600);
    struct Row {
        QByteArray body;
        std::string reason;
    } const rows[] = {
        {R"({"action":"get","region":"a,b,c,d"})", "invalid region format, expected x,y,w,h"},
        {R"({"action":"get","region":"10,10,-5,-5"})", "invalid region values"},
        {R"({"action":"get","region":"0,0,800"})", "region needs 4 values (x,y,w,h)"},
        {R"({"action":"get","region":[0,0,8,8]})", "region must be a string"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        const TiptraceHttpRequest r = parseTiptraceRequest(row.body);
        EXPECT_EQ(r.refusal.rfind("无效的区域参数: ", 0), 0u) << r.refusal;
        EXPECT_NE(r.refusal.find(row.reason), std::string::npos) << r.refusal;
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
    ServiceRoutes server(true, [] { return false; }, [] { return quint16(18181); }, capture);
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
    ServiceRoutes server(false, [] { return false; }, [] { return quint16(18182); }, capture);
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
    ServiceRoutes server(true, [] { return false; }, [] { return quint16(18183); }, capture);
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

} // namespace
