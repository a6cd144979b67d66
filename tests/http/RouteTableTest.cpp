// The route table on its own: the order in which a request meets the guard, a route's checks
// and its handler; what a route that keeps its replies to its own origin sends, the replies
// made later on a worker included; and the exchange's promise of one reply.
#include "http/Exchange.h"
#include "http/JobControl.h"
#include "http/RecognitionWork.h"
#include "http/RouteTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Builds a request with only method, path and headers set; every other field keeps HttpRequest's
// defaults, so no row carries a body.
HttpRequest request(const QByteArray &method, const QByteArray &path, const QHash<QString, QString> &headers = {})
{
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.headers = headers;
    return r;
}

HttpReply text(int status, const QByteArray &body)
{
    return {status, "text/plain; charset=utf-8", body};
}

// A check refuses by returning a reply and lets the request go on by returning nullopt. Only the
// header's presence matters, so rows use empty values, and the reply body names the header to show
// which check refused.
RouteTable::Check refuseWhenHeader(const QString &name, int status)
{
    return [name, status](const HttpRequest &r) -> std::optional<HttpReply> {
        if (r.headers.contains(name))
            return text(status, name.toUtf8());
        return std::nullopt;
    };
}

class RouteTableTest : public ::testing::Test {
protected:
    // Every test starts from a guard that refuses with 401 on a "guard" header, a 404 fallback,
    // and one POST /echo route. That route's checks run first (403) then second (503), and its
    // body limit is 1000.
    void SetUp() override
    {
        table.setGuard(refuseWhenHeader("guard", 401));
        table.setNotFound(text(404, "nowhere"));
        RouteTable::Route echo{"POST",
                               "/echo",
                               [this](const HttpRequest &r, const RequestOptions &options) -> RouteAnswer {
                                   ++handled;
                                   // The path reaches the handler with its query, and the options
                                   // come from that query: "/echo?layout=1" replies
                                   // "/echo?layout=1 layout".
                                   return text(200, r.path + (options.layout ? " layout" : ""));
                               },
                               {refuseWhenHeader("first", 403), refuseWhenHeader("second", 503)},
                               1000};
        table.add(echo);
    }

    RouteTable table;
    int handled = 0;
};

TEST_F(RouteTableTest, GuardThenChecksInOrderThenHandler)
{
    struct Row {
        HttpRequest request;
        int status;
        QByteArray body;
    } const rows[] = {
        {request("POST", "/echo?layout=1"), 200, "/echo?layout=1 layout"},
        {request("POST", "/echo", {{"second", ""}}), 503, "second"},
        {request("POST", "/echo", {{"first", ""}, {"second", ""}}), 403, "first"},
        {request("POST", "/echo", {{"guard", ""}, {"first", ""}}), 401, "guard"},
        // Unknown routes meet the guard too: with a key set, nothing tells what is there.
        {request("POST", "/other", {{"guard", ""}}), 401, "guard"},
        {request("POST", "/other"), 404, "nowhere"},
        {request("GET", "/echo"), 404, "nowhere"},
        {request("POST", "/echo/"), 404, "nowhere"},
        {request("post", "/echo"), 404, "nowhere"},
        // OPTIONS before anything, on any path.
        {request("OPTIONS", "/other", {{"guard", ""}}), 204, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.request.method.toStdString() + " " + row.request.path.toStdString());
        const RouteAnswer answer = table.answer(row.request);
        EXPECT_FALSE(answer.work);
        EXPECT_EQ(answer.reply.status, row.status);
        EXPECT_EQ(answer.reply.body, row.body);
        // What the header alone tells is what the whole request gets.
        const std::optional<HttpReply> early = table.refusal(row.request);
        // refusal gives nothing for the rows that pass, meet no route or are OPTIONS. For every
        // refused row it names the same status that answer sends.
        if (row.status == 200 || row.status == 204 || row.status == 404) {
            EXPECT_FALSE(early);
        } else {
            ASSERT_TRUE(early);
            EXPECT_EQ(early->status, row.status);
        }
    }
    // Of the ten rows only the first passes the guard and both checks, so the handler ran once.
    EXPECT_EQ(handled, 1);
    // The body limit is found by method and by path without its query, so "/echo?x=1" gets the
    // route's 1000 and a request meeting no route gets 0.
    EXPECT_EQ(table.bodyLimit(request("POST", "/echo?x=1")), 1000);
    EXPECT_EQ(table.bodyLimit(request("POST", "/other")), 0);
    EXPECT_EQ(table.bodyLimit(request("GET", "/echo")), 0);
}

TEST_F(RouteTableTest, ARouteThatKeepsToItsOriginDoesSoInEveryReply)
{
    // The handler defers: RouteAnswer::later hands back work that, given a RecognitionWork,
    // returns a reply which itself carries a last step to run on the server thread.
    RouteTable::Route later{"POST",
                            "/later",
                            [](const HttpRequest &, const RequestOptions &) {
                                return RouteAnswer::later([](RecognitionWork &) {
                                    HttpReply reply = text(200, "worker");
                                    reply.finishOnServerThread = [] { return text(200, "finished"); };
                                    return reply;
                                });
                            },
                            {refuseWhenHeader("refuse", 403)}};
    later.crossOrigin = false;
    table.add(later);
    // The copy keeps crossOrigin false and the "refuse" check; only path and handler change, so
    // /now answers inline.
    RouteTable::Route now = later;
    now.path = "/now";
    now.handler = [](const HttpRequest &, const RequestOptions &) -> RouteAnswer { return text(200, "now"); };
    table.add(now);

    // /echo keeps cors on both its handler reply and its check refusal. /now drops it on its
    // handler reply, on a check refusal from answer, and on the same refusal found early through
    // refusal.
    EXPECT_TRUE(table.answer(request("POST", "/echo")).reply.cors);
    EXPECT_TRUE(table.answer(request("POST", "/echo", {{"first", ""}})).reply.cors);
    EXPECT_FALSE(table.answer(request("POST", "/now")).reply.cors);
    EXPECT_FALSE(table.answer(request("POST", "/now", {{"refuse", ""}})).reply.cors);
    EXPECT_FALSE(table.refusal(request("POST", "/now", {{"refuse", ""}}))->cors);

    RouteAnswer answer = table.answer(request("POST", "/later"));
    ASSERT_TRUE(answer.work);
    // The work does not recognise here: no engine is needed.
    RecognitionWork recognition(nullptr, JobControl::create());
    const HttpReply fromWorker = answer.work(recognition);
    EXPECT_EQ(fromWorker.body, QByteArray("worker"));
    // The work's own reply never sets cors, yet it and the reply finished on the server thread
    // must both come out without it, like the route's inline replies.
    EXPECT_FALSE(fromWorker.cors);
    ASSERT_TRUE(fromWorker.finishOnServerThread);
    const HttpReply finished = fromWorker.finishOnServerThread();
    EXPECT_EQ(finished.body, QByteArray("finished"));
    EXPECT_FALSE(finished.cors);
}

// Records each reply with its connection number and each watched connection; only the last onLeft
// callback is kept.
class RecordingChannel : public ReplyChannel {
public:
    void answer(quint64 connection, const HttpReply &reply) override { replies.push_back({connection, reply}); }
    void watchClient(quint64 connection, std::function<void()> onLeft) override
    {
        watched.push_back(connection);
        left = std::move(onLeft);
    }
    std::vector<std::pair<quint64, HttpReply>> replies;
    std::vector<quint64> watched;
    std::function<void()> left;
};

TEST(ExchangeTest, OneReplyWhateverHappens)
{
    RecordingChannel channel;
    // A budget of 100 bytes. take reserves 60 into the share, and the exchange holding it keeps
    // held() at 60 until it answers.
    ByteBudget budget(100);
    {
        ByteBudget::Share share;
        ASSERT_TRUE(budget.take(60, share));
        Exchange first(&channel, 7, request("POST", "/a"), std::move(share));
        EXPECT_EQ(budget.held(), 60);
        // The moved-from first sends nothing when it goes out of scope, as the two recorded
        // replies show.
        Exchange moved(std::move(first));
        moved.watchClient([] {});
        moved.answer(text(200, "one"));
        // The body's room goes back with the reply.
        EXPECT_EQ(budget.held(), 0);
        // A second answer and a watchClient after the reply are both dropped: connection 7 gets
        // one reply and is watched once.
        moved.answer(text(200, "two"));
        moved.watchClient([] {});
    }
    // An exchange let go without a reply still answers its client.
    {
        // Destroyed unanswered, it sends a 500 to connection 8.
        Exchange forgotten(&channel, 8, request("POST", "/b"), ByteBudget::Share());
    }
    // A channel that has gone takes nothing.
    auto gone = std::make_unique<RecordingChannel>();
    // The channel is deleted before the answer, so the reply for connection 9 must not reach it.
    // orphan itself is destroyed only when the test ends.
    Exchange orphan(gone.get(), 9, request("POST", "/c"), ByteBudget::Share());
    gone.reset();
    orphan.answer(text(200, "lost"));

    // Exactly two replies reach the channel: "one" for 7 and the 500 for 8. Neither "two" nor
    // anything for 9 arrives.
    ASSERT_EQ(channel.replies.size(), 2u);
    EXPECT_EQ(channel.replies[0].first, 7u);
    EXPECT_EQ(channel.replies[0].second.body, QByteArray("one"));
    EXPECT_EQ(channel.replies[1].first, 8u);
    EXPECT_EQ(channel.replies[1].second.status, 500);
    EXPECT_EQ(channel.watched, std::vector<quint64>{7});
}

}  // namespace
