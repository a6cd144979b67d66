#pragma once
#include "http/ByteBudget.h"
#include "http/Connection.h"
#include "http/Exchange.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/ReplyDiskBudget.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

// The connection side of the service, which knows nothing of what a request asks: it
// accepts clients, reads their requests without blocking, keeps them within the limits
// below, hands each complete request over as an Exchange, and writes the reply as the
// client takes it. One request per connection. Driven by socket notifiers on the thread
// that owns it, so a slow or stalled client never holds up the others.
//
// Two functions given by the owner decide about requests: admit, as soon as a header is
// complete (refuse it now, or how much body to take), and handle, once the request is
// complete. handle may run an event loop; the core does nothing after it returns.
class ConnectionCore : public ReplyChannel {
public:
    // Limits that keep misbehaving clients from holding the service. kMaxHeldBodyBytes bounds
    // the request bodies held at once, all connections together, and kMaxHeldReplyBytes the
    // replies made in memory: one that does not fit waits in a temporary file instead (within
    // the reply disk budget). A reply sent from a file is read a piece at a time as its
    // client takes it.
    //
    // When all kMaxConnections are taken, a new client takes the place of one that shows no
    // progress, never of one that does: first a connection still sending its header (the one
    // that has been at it longest: bytes trickled into a header are no progress, and the
    // header time-out runs from the connection), then one whose reply is all sent and only
    // waits for its client to close, then a body or a reply moving slower than the minimum
    // rate (the slowest). A request being handled, a body or a reply that keeps the minimum
    // rate (or is within its grace) never gives way: when only those are left, new clients
    // wait in the kernel's queue until a place frees up.
    static constexpr int kMaxConnections = 256;
    static constexpr qint64 kMaxHeldBodyBytes = qint64(256) * 1024 * 1024;
    static constexpr qint64 kMaxHeldReplyBytes = qint64(32) * 1024 * 1024;
    // A body must keep coming: after kBodyRateGraceMs it must have averaged at least this many
    // bytes a second since the header ended (a one-byte-a-second upload would hold its place
    // and its share of the body budget for days). A reply that its client takes more slowly
    // than that, past the same grace, is not closed for it, but may give way to a new client.
    static constexpr qint64 kMinBodyBytesPerSecond = 16 * 1024;
    static constexpr int kBodyRateGraceMs = 10000;

    // What the owner says of a request whose header is complete: a refusal sent at once
    // (nothing of the body is kept), or the largest body it takes (0: none; what the client
    // sends is dropped unread).
    struct Admission {
        std::optional<HttpReply> refusal;
        qint64 bodyLimit = 0;
    };
    using Admit = std::function<Admission(const HttpRequest &)>;
    using Handle = std::function<void(Exchange)>;

    // replyDisk: where replies that do not fit in memory claim their files (may be null:
    // no bound).
    ConnectionCore(Admit admit, Handle handle, std::shared_ptr<ReplyDiskBudget> replyDisk = nullptr);
    // Replies already made leave before the sockets close, within the drain time: a stopping
    // service never cuts an answer short.
    ~ConnectionCore() override;

    // Listens on address ("127.0.0.1", "0.0.0.0") and port (0: the system's choice).
    bool listen(const QByteArray &address, quint16 port);
    bool listening() const { return listenSocket_ >= 0; }
    // The bound port; 0 when not listening.
    quint16 boundPort() const;

    // Time a client gets to send its whole header, to send the next bytes of its body (the
    // minimum rate applies besides), and to take the next bytes of its reply before it is
    // closed (defaults 10 s, 10 s, 30 s).
    void setTimeouts(int headerMs, int bodyIdleMs, int writeStallMs);
    // The minimum body rate and the time before it applies (defaults above).
    void setMinimumBodyRate(qint64 bytesPerSecond, int graceMs);
    // The memory replies may hold at once (default kMaxHeldReplyBytes); set before listen().
    void setReplyMemoryLimit(qint64 bytes) { replyBudget_ = ByteBudget(bytes); }

    // ReplyChannel: for the exchanges this core hands out.
    void answer(quint64 connection, const HttpReply &reply) override;
    void watchClient(quint64 connection, std::function<void()> onLeft) override;

private:
    Connection *find(quint64 id) const;
    void onListenReady();
    void onClientReady(quint64 id);
    void onClientWritable(quint64 id);
    bool admitAfterHeader(Connection *c);
    void refuseBeforeBody(Connection *c, const HttpReply &refusal);
    void drainClient(Connection *c);
    void watchHandledClient(Connection *c);
    // The connection that gives way to a new client when every place is taken (see
    // kMaxConnections); null when none may.
    Connection *evictionCandidate() const;
    // The bytes of c's body so far, or of its reply once it is answered, and when they began.
    static qint64 transferred(const Connection *c);
    static qint64 transferStart(const Connection *c);
    // Takes a sample of c's transfer when the last one is a grace period old.
    void sampleTransfer(Connection *c, qint64 now) const;
    // c's body or reply has lately moved at least at the minimum rate (or is within its
    // grace); rate: the bytes a millisecond it moved at.
    bool keepsMinimumRate(const Connection *c, qint64 now, double *rate = nullptr) const;
    void handOver(Connection *c);
    void sendResponse(Connection *c, const HttpReply &reply);
    void queueBytes(Connection *c, const QByteArray &bytes);
    // Makes sure unsent reply bytes are in the client's buffer (the next piece of a reply's
    // file when the buffer is spent); false when the reply is all sent.
    bool nextReplyBytes(Connection *c);
    void flushClient(Connection *c);
    void flushBeforeClosing();
    void finishClient(Connection *c);
    void closeClient(quint64 id);
    void checkTimeouts();
    int timeoutCheckInterval() const;
    void resumeAccepting();

    Admit admit_;
    Handle handle_;
    int listenSocket_ = -1;
    // Let go as the connections' notifiers are: the core may be deleted from inside the
    // listening notifier's activation.
    Connection::Notifier listenNotifier_;
    QTimer *timeoutTimer_ = nullptr;
    bool acceptPaused_ = false;
    quint64 nextClientId_ = 1;
    int headerTimeoutMs_ = 10000;
    int bodyIdleTimeoutMs_ = 10000;
    int writeStallTimeoutMs_ = 30000;
    qint64 minBodyBytesPerSecond_ = kMinBodyBytesPerSecond;
    int bodyRateGraceMs_ = kBodyRateGraceMs;
    // By id, which is never reused: a reply meant for a connection that has ended can never
    // reach a later one that got its socket number.
    std::map<quint64, std::unique_ptr<Connection>> clients_;
    ByteBudget bodyBudget_{kMaxHeldBodyBytes};
    ByteBudget replyBudget_{kMaxHeldReplyBytes};
    std::shared_ptr<ReplyDiskBudget> replyDisk_;
};
