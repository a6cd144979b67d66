// The "/tiptrace" request reader and the gate in front of the desktop routes.
#include "engine/EngineHolder.h"
#include "http/OcrHttpServer.h"
#include "http/TiptraceRoute.h"

#include <gtest/gtest.h>

namespace {

TEST(TiptraceRequest, StringFields)
{
    struct Row {
        QByteArray body;
        const char *key;
        QString expected;
    } const rows[] = {
        {R"({"action":"get"})", "action", "get"},
        {R"({ "action" :	 "click" })", "action", "click"},
        {R"({"text":"a\"b"})", "text", "a\\"},               // an escaped quote ends the value
        {R"({"text":"\u786e\u5b9a"})", "text", "确定"},
        {R"({"text":"\u00e9\n\t\\x"})", "text", "é\n\t\\x"},
        {R"({"text":"\q"})", "text", "\\q"},                  // unknown escapes stay
        {R"({"text":"\u12"})", "text", "\\u12"},              // too short: kept
        {R"({"text":"a\u0000b"})", "text", "a"},              // cut at a zero
        {R"({"text":"\uzz41"})", "text", "A"},                // non-hex digits count as 0
        {R"({"text":12})", "text", "fallback"},
        {R"({"text":"open)", "text", "fallback"},             // never closed
        {R"({"text":)", "text", "fallback"},                  // body ends after the name
        {R"({"text")", "text", "fallback"},
        {R"({"other":"x"})", "text", "fallback"},
        {"", "text", "fallback"},
        {R"({"list":["text","x"],"text":"real"})", "text", "fallback"},  // the first occurrence counts
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        EXPECT_EQ(jsonStringField(row.body, row.key, QStringLiteral("fallback")), row.expected);
    }
    EXPECT_EQ(jsonUnescape("abc\\"), QByteArray("abc\\"));
}

TEST(TiptraceRequest, IntFieldsAndRegions)
{
    EXPECT_EQ(jsonIntField(R"({"occurrence":2})", "occurrence"), 2);
    EXPECT_EQ(jsonIntField(R"({"occurrence" : -3})", "occurrence"), -3);
    EXPECT_EQ(jsonIntField(R"({"occurrence":"2"})", "occurrence"), 1);
    EXPECT_EQ(jsonIntField(R"({"occurrence":-})", "occurrence"), 0);
    EXPECT_EQ(jsonIntField(R"({"occurrence":)", "occurrence"), 1);
    EXPECT_EQ(jsonIntField(R"({"x":2})", "occurrence"), 1);
    EXPECT_EQ(jsonIntField(R"({"occurrence":99999999999999999999999})", "occurrence"), INT_MAX);
    EXPECT_EQ(jsonIntField(R"({"occurrence":-99999999999999999999999})", "occurrence"), INT_MIN);

    int x = 9, y = 9, w = 9, h = 9;
    EXPECT_TRUE(parseRegion("0,0,800,600", x, y, w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(parseRegion("1,a,,4", x, y, w, h));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(parseRegion("0,0,800", x, y, w, h));
    EXPECT_EQ(x, 0);
    EXPECT_FALSE(parseRegion("1,2,3,4,5", x, y, w, h));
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
    // The engine was never created: recognition fails, the gate still works.
    auto noEngine = std::make_shared<EngineHolder>();
    OcrHttpServer server(18181, noEngine);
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
        const HttpReply tip = server.routeRequest(request("/tiptrace", "{}", row.peer, row.headers));
        EXPECT_EQ(tip.status, row.status);
        EXPECT_FALSE(tip.cors);
        const HttpReply shot = server.routeRequest(request("/screenshot", "", row.peer, row.headers));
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
    HttpReply r = server.routeRequest(request("/tiptrace", R"({"action":"get"})", "127.0.0.1", local));
    EXPECT_EQ(r.body, QByteArray(R"({"success":false,"data":"","message":"屏幕截图失败"})"));

    // A key, when set, is needed before anything else.
    server.setApiKey("secret");
    r = server.routeRequest(request("/tiptrace", R"({"action":"get"})", "127.0.0.1", local));
    EXPECT_EQ(r.status, 401);
    QHash<QString, QString> withKey = local;
    withKey.insert("x-api-key", "secret");
    r = server.routeRequest(request("/tiptrace", R"({"action":"Get"})", "127.0.0.1", withKey));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"success":false,"data":"","message":"未知 action: Get"})"));
}

TEST(DesktopGate, NoEngine)
{
    OcrHttpServer server(18182, nullptr);
    const QHash<QString, QString> local{{"host", "localhost:18182"}};
    HttpReply r = server.routeRequest(request("/tiptrace", R"({"action":"get"})", "127.0.0.1", local));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray(R"({"success":false,"data":"","message":"OCR engine not ready"})"));
    r = server.routeRequest(request("/screenshot", "", "127.0.0.1", local));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"OCR engine not ready"})"));
    // The local test comes first.
    r = server.routeRequest(request("/tiptrace", "", "10.1.1.1", local));
    EXPECT_EQ(r.status, 403);
}

} // namespace
