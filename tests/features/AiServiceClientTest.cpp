// The AI service client against real HTTP servers on 127.0.0.1: what it sends, and how it
// judges what comes back (texts, HTTP errors, broken or huge replies, silent servers).
#include "features/AiServiceClient.h"

#include "LoopbackHttpServer.h"
#include "QtPrint.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpServer>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

using namespace AiServiceClient;

// The client must send exactly this instruction as the first content part, because the test
// compares that whole object. Any change to the client's prompt must be copied here.
const QString kInstruction = QStringLiteral("请识别图片中的文字，只返回识别出的文本，不要解释。");

// Builds the smallest chat-completion body: one choice whose message content is the given text. It
// is compact JSON, ready to be sent as a reply body.
QByteArray chatReply(const QString &content)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    const QJsonObject choice{{"index", 0}, {"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// Returns the 8-byte PNG signature followed by filler bytes up to size, so somePng(8) is the
// signature alone. The result is not a decodable image. The tests only check that these bytes
// travel base64-encoded.
QByteArray somePng(int size)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (int i = png.size(); i < size; ++i)
        png.append(char((i * 131 + 7) & 0xff));
    return png;
}

// Limits for the cases where a time-out must end the call: the one under test is short, as
// it can only trip (the server never sends what is awaited); every other one is far away, so
// the elapsed time tells which limit ended the call.
Limits onlyReceiveLimit(int receiveMs)
{
    // Every other limit, including the reply size, keeps its default.
    Limits limits;
    limits.receiveTimeoutMs = receiveMs;
    limits.totalTimeoutMs = 600000;
    return limits;
}

// The path is appended to the base URL as written. The key and model are fixed values that only
// some servers here read back.
Settings settingsFor(const QByteArray &base, const QString &path = QString())
{
    return Settings{QString::fromLatin1(base) + path, QStringLiteral("sk-test-123"), QStringLiteral("qwen-vl-max")};
}

class AiServiceClientTest : public ::testing::Test {
protected:
    // Runs once before the first TEST_F of this fixture. Tests declared with plain TEST do not go
    // through it; the ones here either open no connection or use base URLs that are rejected
    // before connecting.
    static void SetUpTestSuite()
    {
        // A proxy from the environment would take loopback requests elsewhere.
        for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
    }
};

TEST_F(AiServiceClientTest, SendsOneChatRequestAndReturnsTheMessageText)
{
    // The reply has blanks around it and a trailing newline. The expected text shows that only its
    // two ends are trimmed, so the inner line break stays.
    LoopbackHttpServer server(
        [](const RecordedRequest &) { return replyWith(200, chatReply(QStringLiteral("  第一行\n第二行 \n"))); });
    // Big enough that the body goes out in many writes.
    const QByteArray png = somePng(1500 * 1000);
    // A success must leave the error string as it was, so the client writes to it only on failure.
    QString error = QStringLiteral("untouched");
    // Blanks around the base URL, key and model are dropped before use: the header carries "Bearer
    // sk-test-123" and the body carries the model without its spaces.
    const Settings settings{QStringLiteral("  ") + QString::fromLatin1(server.baseUrl()) + "  ",
                            QStringLiteral("  sk-test-123 "), QStringLiteral(" gpt-4o-mini ")};

    const QString text = recognize(settings, png, &error);

    EXPECT_EQ(text, QStringLiteral("第一行\n第二行"));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const RecordedRequest &request = requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-test-123");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("user-agent"), "Karvo/1.1");
    // The header matches the body the server actually read, so all 1.5 MB arrived in one request.
    EXPECT_EQ(request.headers.value("content-length"), QByteArray::number(request.body.size()));
    // Nothing beyond what the service needs: no Accept, no Expect handshake.
    QList<QByteArray> names;
    // Names are lower-cased before sorting, so the client's spelling of header names does not
    // matter. Any extra header, however, makes the list differ.
    for (const QByteArray &name : request.headerNames)
        names << name.toLower();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"authorization", "content-length", "content-type", "host", "user-agent"}));

    // Compact JSON, members sorted, temperature an integer.
    EXPECT_TRUE(request.body.startsWith("{\"messages\":[{\"content\":[{\"text\":\""));
    // The expected ending shows keys sorted inside every object: image_url comes before type, role
    // comes after content, and model comes before temperature. It also shows temperature written
    // as 0, not 0.0.
    EXPECT_TRUE(request.body.endsWith(
        "\"type\":\"image_url\"}],\"role\":\"user\"}],\"model\":\"gpt-4o-mini\",\"temperature\":0}"));
    EXPECT_FALSE(request.body.contains('\n'));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("gpt-4o-mini"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("user"));
    const QJsonArray content = messages[0].toObject().value("content").toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0].toObject(), (QJsonObject{{"type", "text"}, {"text", kInstruction}}));
    EXPECT_EQ(content[1].toObject().value("type").toString(), QStringLiteral("image_url"));
    const QString url = content[1].toObject().value("image_url").toObject().value("url").toString();
    // The whole PNG goes out unchanged as a base64 data URL.
    EXPECT_EQ(url, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

// In these cases "/chat/completions" is added only when the path is empty, is "/", or ends in
// "/v1". Any other path, including "/v1/", is used as given. A query is kept after the added part,
// and a fragment is dropped.
TEST_F(AiServiceClientTest, BaseUrlPathAndQueryDecideTheRequestTarget)
{
    LoopbackHttpServer server([](const RecordedRequest &) { return replyWith(200, chatReply(QStringLiteral("ok"))); });
    const struct {
        const char *path;
        const char *target;
    } cases[] = {
        {"", "/v1/chat/completions"},
        {"/", "/v1/chat/completions"},
        {"/v1", "/v1/chat/completions"},
        {"/compatible-mode/v1", "/compatible-mode/v1/chat/completions"},
        {"/v1/", "/v1/"},
        {"/api/chat/completions", "/api/chat/completions"},
        {"/v1?api-version=2024-06&x=a%20b", "/v1/chat/completions?api-version=2024-06&x=a%20b"},
        {"/v1#fragment", "/v1/chat/completions"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(recognize(settingsFor(server.baseUrl(), QString::fromUtf8(c.path)), somePng(64), &error),
                  QStringLiteral("ok"))
            << c.path << " " << error.toStdString();
        // This guards last() below against an empty list.
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_EQ(server.requests().last().target, QByteArray(c.target)) << c.path;
    }
    // User info in the base URL is not sent along.
    const QString withUser =
        QString::fromLatin1(server.baseUrl()).replace(QStringLiteral("://"), QStringLiteral("://me:secret@"));
    EXPECT_EQ(recognize(Settings{withUser, "k", "m"}, somePng(8), nullptr), "ok");
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer k");
}

// A base without a scheme gets https. Scheme and host are lower-cased, the default port (443 or
// 80) is written out, IPv6 brackets stay, and percent-escapes are kept as given.
TEST(AiServiceEndpoint, SchemeHostAndPortFollowTheBaseUrl)
{
    const struct {
        const char *base;
        const char *endpoint;
    } cases[] = {
        {"api.example.com", "https://api.example.com:443/v1/chat/completions"},
        {"localhost:8080", "https://localhost:8080/v1/chat/completions"},
        {"http://api.example.com", "http://api.example.com:80/v1/chat/completions"},
        {"HTTPS://API.example.com/v1", "https://api.example.com:443/v1/chat/completions"},
        {"http://api.example.com:9000/x/v1", "http://api.example.com:9000/x/v1/chat/completions"},
        {"https://api.example.com:8443/chat", "https://api.example.com:8443/chat"},
        // Only https is spoken securely; any other scheme means plain HTTP.
        {"ftp://api.example.com", "http://api.example.com:80/v1/chat/completions"},
        {"http://[::1]:8000", "http://[::1]:8000/v1/chat/completions"},
        {"https://api.example.com/open%20ai/v1", "https://api.example.com:443/open%20ai/v1/chat/completions"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(endpointUrl(QString::fromUtf8(c.base)).toString(QUrl::FullyEncoded), QString::fromUtf8(c.endpoint))
            << c.base;

    // Each of these has an empty or unusable host. endpointUrl rejects it, and recognize reports
    // the invalid-base-URL message instead of trying to connect.
    for (const char *bad : {"http://", "https:///v1", "http://:8080/v1", "://", "http://exa mple.com"}) {
        EXPECT_FALSE(endpointUrl(QString::fromUtf8(bad)).isValid()) << bad;
        QString error;
        EXPECT_EQ(recognize(Settings{QString::fromUtf8(bad), "k", "m"}, somePng(8), &error), "");
        EXPECT_EQ(error, QStringLiteral("Base URL 无效")) << bad;
    }
}

TEST_F(AiServiceClientTest, IncompleteSettingsOrAnUnsafeKeySendNothing)
{
    LoopbackHttpServer server([](const RecordedRequest &) { return replyWith(200, chatReply(QStringLiteral("ok"))); });
    const QString base = QString::fromLatin1(server.baseUrl());
    // A field holding only blanks or a tab counts as missing, the same as a null string.
    const Settings incomplete[] = {
        {" ", "k", "m"}, {base, "  ", "m"}, {base, "k", "\t"}, {QString(), QString(), QString()}};
    for (const Settings &settings : incomplete) {
        QString error;
        EXPECT_EQ(recognize(settings, somePng(8), &error), "");
        EXPECT_EQ(error, QStringLiteral("API Key、Base URL 或 Model 未填写完整"));
    }
    // A line break inside the key would add headers of its own to the request.
    for (const QString &key :
         {QStringLiteral("sk-1\r\nX-Injected: 1"), QStringLiteral("sk-\n1"), QStringLiteral("sk-密钥")}) {
        QString error;
        EXPECT_EQ(recognize(Settings{base, key, "m"}, somePng(8), &error), "");
        EXPECT_EQ(error, QStringLiteral("API Key 含有无效字符"));
    }
    // No error pointer: just the empty result.
    EXPECT_EQ(recognize(Settings{base, "", "m"}, somePng(8), nullptr), "");
    // No connection at all proves every one of these checks runs before the client connects.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(AiServiceClientTest, HttpErrorsGiveTheStatusAndTheStartOfTheReply)
{
    // The prefix {"error":" is 10 bytes long, so the 300-byte snippet holds 290 x characters.
    const QByteArray longBody = "{\"error\":\"" + QByteArray(600, 'x') + "\"}";
    const QByteArray imageRefusal = R"({"error":{"message":"This model does not Support Image Input.","code":400}})";
    // Only a 400 whose body carries the image-input refusal gets this longer explanation before
    // the body. A 400 without it gets just the status.
    const QString imageText =
        QStringLiteral("HTTP 400: API 已连通，但当前模型或服务路由不支持图片输入。OCR 需要视觉/图片输入模型，"
                       "请在 Model 中换成支持图片识别的模型，Base URL 仍使用 OpenAI 兼容地址即可。\n\n接口返回: ");
    const struct {
        int status;
        QByteArray body;
        QString error;
    } cases[] = {
        {401, R"({"error":{"message":"Invalid API key","type":"invalid_request_error"}})",
         QStringLiteral(R"(HTTP 401: {"error":{"message":"Invalid API key","type":"invalid_request_error"}})")},
        {403, R"({"message":"  region not supported "})",
         QStringLiteral(R"(HTTP 403: {"message":"  region not supported "})")},
        {429, R"({"error":{"message":"You exceeded your current quota","code":"insufficient_quota"}})",
         QStringLiteral(
             R"(HTTP 429: {"error":{"message":"You exceeded your current quota","code":"insufficient_quota"}})")},
        {503, R"({"detail":"overloaded"})", QStringLiteral(R"(HTTP 503: {"detail":"overloaded"})")},
        // The body's first 300 bytes.
        {500, longBody, QStringLiteral(R"(HTTP 500: {"error":")") + QString(290, QLatin1Char('x'))},
        {502, "<html>Bad Gateway</html>", QStringLiteral("HTTP 502: <html>Bad Gateway</html>")},
        {400, R"({"error":{"code":400}})", QStringLiteral(R"(HTTP 400: {"error":{"code":400}})")},
        {400, imageRefusal, imageText + QString::fromLatin1(imageRefusal)},
        {404, "", QStringLiteral("HTTP 404: ")},
        {200, "<html>busy</html>", QStringLiteral("响应不是有效 JSON: <html>busy</html>")},
        {200, R"({"choices":[{"message":{"content":"  "}}],"text":""})",
         QStringLiteral("接口返回成功，但没有找到可识别的文本字段: "
                        R"({"choices":[{"message":{"content":"  "}}],"text":""})")},
        {200, R"(["not","an","object"])",
         QStringLiteral(R"(接口返回成功，但没有找到可识别的文本字段: ["not","an","object"])")},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh server. Capturing c by reference works because the server lives
        // only within this loop pass.
        LoopbackHttpServer server([&c](const RecordedRequest &) { return replyWith(c.status, c.body); });
        QString error;
        EXPECT_EQ(recognize(settingsFor(server.baseUrl()), somePng(32), &error), "");
        EXPECT_EQ(error, c.error) << c.status << " " << c.body.toStdString();
    }
}

TEST_F(AiServiceClientTest, RedirectsAreNotFollowedSoTheKeyStaysWithTheNamedHost)
{
    LoopbackHttpServer elsewhere(
        [](const RecordedRequest &) { return replyWith(200, chatReply(QStringLiteral("leaked"))); });
    LoopbackHttpServer server([&elsewhere](const RecordedRequest &) {
        // The redirect points at the second server with the API path. It is reported as HTTP 307
        // with an empty body rather than followed.
        return replyWith(307, "", "text/plain", {"Location: " + elsewhere.baseUrl() + "/v1/chat/completions"});
    });
    QString error;
    EXPECT_EQ(recognize(settingsFor(server.baseUrl()), somePng(32), &error), "");
    EXPECT_EQ(error, QStringLiteral("HTTP 307: "));
    EXPECT_EQ(elsewhere.connections(), 0);
}

TEST_F(AiServiceClientTest, UnreachableOrSilentServersGiveTheClientsErrorNumber)
{
    // A port that was just free: nothing listens there any more.
    quint16 closedPort = 0;
    {
        // The probe stops listening when this scope ends, leaving the port closed.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // One error string is reused, and each failing call overwrites it.
    QString error;
    EXPECT_EQ(recognize(Settings{QStringLiteral("http://127.0.0.1:%1").arg(closedPort), "k", "m"}, somePng(8), &error),
              "");
    // libcurl's numbers: 7 could not connect, 6 could not resolve, 28 timed out, 52 nothing
    // came back.
    EXPECT_EQ(error, QStringLiteral("连接主机失败: 7"));

    // A name that no resolver knows (".invalid" is reserved for exactly that).
    EXPECT_EQ(recognize(Settings{QStringLiteral("https://no-such-host.invalid/v1"), "k", "m"}, somePng(8), &error), "");
    EXPECT_EQ(error, QStringLiteral("连接主机失败: 6"));

    // Takes the request and never answers: the receive time-out ends the wait.
    LoopbackHttpServer silent([](const RecordedRequest &) {
        ServerAction action;
        action.neverAnswer = true;
        return action;
    });
    // With a 400 ms receive limit and a ten-minute total, finishing below the total proves the
    // receive limit ended the call.
    const Limits shortWait = onlyReceiveLimit(400);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(recognize(settingsFor(silent.baseUrl()), somePng(1000), &error, shortWait), "");
    EXPECT_EQ(error, QStringLiteral("请求失败: 28"));
    EXPECT_LT(clock.elapsed(), shortWait.totalTimeoutMs);
    // Exactly one request means the client did not retry after the time-out.
    EXPECT_EQ(silent.requests().size(), 1);

    // Answers, but only long after the receive time-out has passed.
    LoopbackHttpServer late([](const RecordedRequest &) {
        ServerAction action = replyWith(200, chatReply(QStringLiteral("too late")));
        action.delayMs = 60000;
        return action;
    });
    EXPECT_EQ(recognize(settingsFor(late.baseUrl()), somePng(8), &error, shortWait), "");
    EXPECT_EQ(error, QStringLiteral("请求失败: 28"));
    // A longer receive limit fails the same way against a server that never answers.
    EXPECT_EQ(recognize(settingsFor(silent.baseUrl()), somePng(8), &error, onlyReceiveLimit(1000)), "");
    EXPECT_EQ(error, QStringLiteral("请求失败: 28"));

    // A service that closes the connection without a word.
    LoopbackHttpServer hangsUp([](const RecordedRequest &) { return ServerAction(); });
    EXPECT_EQ(recognize(settingsFor(hangsUp.baseUrl()), somePng(8), &error), "");
    EXPECT_EQ(error, QStringLiteral("请求失败: 52"));

    // A pause longer than that time-out is fine within the default one.
    LoopbackHttpServer slow([](const RecordedRequest &) {
        ServerAction action = replyWith(200, chatReply(QStringLiteral("slow but fine")));
        // 800 ms is twice the 400 ms receive limit used above, and the default limits accept it.
        action.delayMs = 800;
        return action;
    });
    EXPECT_EQ(recognize(settingsFor(slow.baseUrl()), somePng(8), &error), QStringLiteral("slow but fine"));
}

TEST_F(AiServiceClientTest, AReplyCutOffAfterItsStatusIsJudgedByWhatArrived)
{
    // The start of the reply arrives at once; the limit only has to outlast the loopback
    // round trip (far beyond it on a busy machine), and then it must trip, as the rest never
    // comes.
    const int stallMs = 10000;
    // Chopping the last 20 bytes while keeping the connection open leaves the body incomplete. The
    // result shows that a time-out after a 200 status is judged by parsing the partial body, not
    // reported as error 28.
    LoopbackHttpServer stalls([](const RecordedRequest &) {
        ServerAction action = replyWith(200, chatReply(QStringLiteral("never complete")));
        action.response.chop(20);
        action.keepOpen = true;
        return action;
    });
    QString error;
    EXPECT_EQ(recognize(settingsFor(stalls.baseUrl()), somePng(8), &error, onlyReceiveLimit(stallMs)), "");
    EXPECT_TRUE(error.startsWith(QStringLiteral("响应不是有效 JSON: {\"choices\""))) << error.toStdString();

    // With an idle limit that never comes, the total limit still ends a reply that never
    // completes.
    Limits limits;
    limits.receiveTimeoutMs = 600000;
    limits.totalTimeoutMs = stallMs;
    // Here the receive limit is ten minutes, so only the 10-second total can end the call.
    // Finishing below the receive limit shows which limit ended it.
    LoopbackHttpServer trickle([](const RecordedRequest &) {
        ServerAction action = replyWith(200, chatReply(QStringLiteral("x")));
        action.response.chop(5);
        action.keepOpen = true;
        return action;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(recognize(settingsFor(trickle.baseUrl()), somePng(8), &error, limits), "");
    EXPECT_TRUE(error.startsWith(QStringLiteral("响应不是有效 JSON: "))) << error.toStdString();
    EXPECT_LT(clock.elapsed(), limits.receiveTimeoutMs);
}

TEST_F(AiServiceClientTest, HugeRepliesAreCutAtTheLimit)
{
    // 24 MiB of valid JSON: without a bound it would be read and parsed whole. The default
    // time-outs stay: only the size limit may end these calls, however long the server
    // takes to write.
    const QByteArray huge = "{\"text\":\"" + QByteArray(24 * 1024 * 1024, 'a') + "\"}";
    LoopbackHttpServer big([&huge](const RecordedRequest &) { return replyWith(200, huge); });
    Limits limits;
    // Reading stops at 1 MiB, and the message names the limit in bytes (1048576). The default
    // limit appears below as 16777216, which is 16 MiB.
    limits.maxReplyBytes = 1024 * 1024;
    QString error;
    EXPECT_EQ(recognize(settingsFor(big.baseUrl()), somePng(8), &error, limits), "");
    EXPECT_EQ(error, QStringLiteral("响应过大，超过 1048576 字节"));

    // The default limit takes it as well.
    EXPECT_EQ(recognize(settingsFor(big.baseUrl()), somePng(8), &error), "");
    EXPECT_EQ(error, QStringLiteral("响应过大，超过 16777216 字节"));

    // An error reply beyond the limit still shows its status and first bytes. (Twice the
    // limit is enough to show it, and quick enough under the sanitizers.)
    const QByteArray bigErrorBody = huge.left(2 * 1024 * 1024);
    LoopbackHttpServer bigError([&bigErrorBody](const RecordedRequest &) { return replyWith(502, bigErrorBody); });
    EXPECT_EQ(recognize(settingsFor(bigError.baseUrl()), somePng(8), &error, limits), "");
    EXPECT_EQ(error, QStringLiteral("HTTP 502: ") + QString::fromLatin1(bigErrorBody.left(300)));
}

TEST_F(AiServiceClientTest, CertificatesAreVerifiedBeforeTheKeyIsSent)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "Qt has no TLS backend here";
    auto read = [](const char *name) {
        // The certificate and key are read from the fixtures directory under KARVO_TEST_DIR. A
        // file that cannot be opened yields an empty array.
        QFile file(QStringLiteral(KARVO_TEST_DIR "/fixtures/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    LoopbackHttpServer tls(
        [](const RecordedRequest &) { return replyWith(200, chatReply(QStringLiteral("should not arrive"))); },
        read("loopback-tls.pem"), read("loopback-tls.key"));
    QString error;
    EXPECT_EQ(recognize(Settings{QStringLiteral("https://127.0.0.1:%1").arg(tls.port()), "sk-secret", "m"}, somePng(8),
                        &error),
              "");
    // The self-signed certificate is refused (libcurl's 60: the peer failed verification).
    EXPECT_EQ(error, QStringLiteral("请求失败: 60"));
    // At least one connection was made, for the handshake, but no request arrived, so the key
    // never left the client.
    EXPECT_GE(tls.connections(), 1);
    EXPECT_TRUE(tls.requests().isEmpty());
}

TEST_F(AiServiceClientTest, AnotherThreadCanCancelTheWait)
{
    LoopbackHttpServer silent([](const RecordedRequest &) {
        ServerAction action;
        action.neverAnswer = true;
        return action;
    });
    // Time-outs far beyond the test's own: only the cancel can end this call.
    const Limits patient = onlyReceiveLimit(600000);
    std::atomic<bool> cancel{false};
    QString error;
    QFuture<QString> call = QtConcurrent::run(
        [&] { return recognize(settingsFor(silent.baseUrl()), somePng(8), &error, patient, &cancel); });
    QElapsedTimer waited;
    waited.start();
    // Waits until the server holds the request, for at most 60 s, so the cancel comes while the
    // client is waiting for a reply.
    while (silent.requests().isEmpty() && waited.elapsed() < 60000)
        QThread::msleep(5);
    ASSERT_EQ(silent.requests().size(), 1);
    cancel = true;
    EXPECT_EQ(call.result(), QString());
    EXPECT_EQ(error, QStringLiteral("已取消"));

    // Cancelled before it starts: nothing is sent.
    EXPECT_EQ(recognize(settingsFor(silent.baseUrl()), somePng(8), &error, patient, &cancel), QString());
    EXPECT_EQ(error, QStringLiteral("已取消"));
    EXPECT_EQ(silent.requests().size(), 1);
}

TEST_F(AiServiceClientTest, CallsFromSeveralPoolThreadsAtOnce)
{
    // The server replies with the model it read from each body, after 50 ms, so the eight calls
    // overlap. Each result must name its own model, which shows that no call receives another
    // call's reply.
    LoopbackHttpServer server([](const RecordedRequest &request) {
        const QString model = QJsonDocument::fromJson(request.body).object().value("model").toString();
        ServerAction action = replyWith(200, chatReply(QStringLiteral("for ") + model));
        action.delayMs = 50;
        return action;
    });
    QList<QString> models;
    for (int i = 0; i < 8; ++i)
        models << QStringLiteral("model-%1").arg(i);
    const QString base = QString::fromLatin1(server.baseUrl());
    QList<QFuture<QString>> replies;
    for (const QString &model : models)
        replies << QtConcurrent::run([base, model] {
            return recognize(Settings{base, "k", model}, somePng(20000), nullptr);
        });
    for (int i = 0; i < models.size(); ++i)
        EXPECT_EQ(replies[i].result(), QStringLiteral("for ") + models[i]);
}

TEST(AiServiceReply, TextIsFoundInTheUsualReplyShapes)
{
    const struct {
        const char *body;
        const char *text;
    } cases[] = {
        {R"({"choices":[{"message":{"content":"plain"}}]})", "plain"},
        {R"({"choices":[{"message":{"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]}}]})",
         "one\ntwo"},
        {R"({"choices":[{"message":{"content":{"text":" inner "}}}]})", "inner"},
        {R"({"choices":[{"delta":{"content":"streamed"}}]})", "streamed"},
        {R"({"choices":[{"text":"completion"}]})", "completion"},
        {R"({"choices":[{"message":"bare string"}]})", "bare string"},
        {R"({"choices":[{"message":{"content":null,"reasoning":"x"},"text":"fallback"}]})", "fallback"},
        {R"({"choices":[],"output_text":"responses api"})", "responses api"},
        {R"({"choices":[{"message":{"content":""}}],"result":"from result"})", "from result"},
        {R"({"answer":{"recognized_text":"deep"}})", "deep"},
        {R"({"response":["a",1,{"text":"b"},null,"  "]})", "a\nb"},
        {R"({"choices":["not an object"],"text":"top"})", "top"},
        {R"({"output_text":"first","text":"second"})", "first"},
    };
    // The success cases show how text is found. Choices' message content may be a string, a list
    // of text parts joined by newlines, or an object with text; delta and text are also read.
    // After that come top-level fields such as output_text, result, nested recognized_text, or
    // arrays whose non-blank strings and text members are joined. All results are trimmed.
    for (const auto &c : cases) {
        QString error = QStringLiteral("untouched");
        EXPECT_EQ(replyText(200, c.body, &error), QString::fromUtf8(c.text)) << c.body;
        EXPECT_EQ(error, QStringLiteral("untouched"));
    }

    QString error;
    // Blank text parts and a number under "answer" yield no text, so the call reports the no-text
    // message.
    EXPECT_EQ(replyText(200, R"({"choices":[{"message":{"content":[{"text":" "}]}}],"answer":42})", &error), "");
    EXPECT_TRUE(error.startsWith(QStringLiteral("接口返回成功，但没有找到可识别的文本字段: ")));
    // A null error pointer is accepted on failure.
    EXPECT_EQ(replyText(200, "[", nullptr), "");
    // A snippet cut inside a multi-byte character still decodes.
    const QByteArray chinese = "\"" + QString(200, QChar(0x4e2d)).toUtf8();
    EXPECT_EQ(replyText(503, chinese, &error), "");
    EXPECT_TRUE(error.startsWith(QStringLiteral("HTTP 503: \"中中"))) << error.toStdString();
}

TEST(AiServiceImageSupport, ModeDecidesElseTheModelName)
{
    const struct {
        const char *mode;
        const char *model;
        bool image;
    } cases[] = {
        {"image", "text-only-model", true},
        {"  IMAGE ", "whatever", true},
        {"text", "gpt-4o", false},
        {" Text", "qwen-vl", false},
        {"auto", "Qwen2.5-VL-72B", true},
        {"auto", "gpt-4o-mini", true},
        {"auto", "gpt-4.1-nano", true},
        {"", "gemini-2.0-flash", true},
        {"anything", "glm-4v-plus", true},
        {"auto", "Pixtral-12B", true},
        {"auto", "deepseek-chat", false},
        {"auto", "gpt-4", false},
        {"auto", "", false},
        {"auto", " my-vision-model ", true},
        {"auto", "Doubao-Vision-Pro", true},
        {"auto", "omni-moderation", true},
    };
    // The mode is trimmed and compared without case: "image" always allows images and "text" never
    // does. Any other mode, including an empty one, leaves the decision to the model name. An
    // empty model name gives false.
    for (const auto &c : cases)
        EXPECT_EQ(supportsImage(QString::fromUtf8(c.mode), QString::fromUtf8(c.model)), c.image)
            << c.mode << " / " << c.model;
}

}  // namespace
