/*
 * Keeps one shared account of the temporary-file bytes that replies hold, both overall and per
 * client address, under one mutex. The budget and every Claim share a single State through a
 * shared_ptr, so a claim can outlive the budget. A claim grows only through cover(), in rounded
 * steps, and gives its bytes back in release(), which the destructor and move assignment call.
 * setLimits changes the bounds that later cover() calls see. Refusals are thrown as ReplyRefused
 * and are turned into 413 or 503 replies by replyRefusedReply.
 */
#include "http/ReplyDiskBudget.h"

#include "http/HttpResponse.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <utility>

namespace {

// Claims grow in steps, not for every piece written: a reply of hundreds of megabytes takes
// the lock a few hundred times, not a few hundred thousand.
constexpr qint64 kClaimStep = 1024 * 1024;

}  // namespace

// held is the sum of the bytes of every claim still holding. byClient keeps an entry only for a
// non-empty address whose claims hold more than zero bytes.
struct ReplyDiskBudget::Claim::State {
    mutable std::mutex mutex;
    qint64 total = kMaxBytes;
    qint64 perClient = kMaxBytesPerClient;
    qint64 held = 0;
    QHash<QByteArray, qint64> byClient;
};

ReplyDiskBudget::ReplyDiskBudget() : state_(std::make_shared<Claim::State>()) {}

void ReplyDiskBudget::setLimits(qint64 total, qint64 perClient)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->total = total;
    state_->perClient = perClient;
}

ReplyDiskBudget::Claim::Claim(Claim &&other) noexcept
    : state_(std::move(other.state_)), client_(std::move(other.client_)), bytes_(std::exchange(other.bytes_, 0))
{}

ReplyDiskBudget::Claim &ReplyDiskBudget::Claim::operator=(Claim &&other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        client_ = std::move(other.client_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void ReplyDiskBudget::Claim::cover(qint64 size)
{
    // A default-constructed claim has no state, so it never refuses. A size at or below what is
    // already claimed needs nothing, so a claim never shrinks.
    if (!state_ || size <= bytes_)
        return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    const qint64 perClient = state_->perClient;
    // tooLarge is set only when this one reply alone is over the per-client limit (413). Any other
    // refusal means a share or the whole budget is full (503).
    ReplyRefused refused;
    refused.limit = perClient;
    if (size > perClient) {
        refused.tooLarge = true;
        throw refused;
    }
    // Small limits (a test's) in finer steps, so that one claim does not take a client's all.
    const qint64 step = qBound<qint64>(1, perClient / 64, kClaimStep);
    // Rounds up to a whole step, capped at the limit. For example, 1,500,000 bytes with 1 MiB
    // steps claims 2,097,152.
    const qint64 wanted = qMin(perClient, (size + step - 1) / step * step);
    const qint64 more = wanted - bytes_;
    // The service's own claims (empty client) count in the total only.
    const qint64 clientHeld = client_.isEmpty() ? 0 : state_->byClient.value(client_);
    // Only the increase is tested, and nothing is changed before the throw, so a refused claim
    // keeps what it had.
    if ((!client_.isEmpty() && clientHeld + more > perClient) || state_->held + more > state_->total)
        throw refused;
    state_->held += more;
    if (!client_.isEmpty())
        state_->byClient[client_] = clientHeld + more;
    bytes_ = wanted;
}

void ReplyDiskBudget::Claim::release()
{
    if (state_ && bytes_ > 0) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->held -= bytes_;
        if (!client_.isEmpty()) {
            // An entry that reaches zero is removed, so the hash does not keep every address ever
            // seen.
            const qint64 left = state_->byClient.value(client_) - bytes_;
            if (left > 0)
                state_->byClient[client_] = left;
            else
                state_->byClient.remove(client_);
        }
    }
    // Dropping the state makes a second release(), or the destructor after one, do nothing.
    state_.reset();
    bytes_ = 0;
}

ReplyDiskBudget::Claim ReplyDiskBudget::claim(const QByteArray &client)
{
    return Claim(state_, client);
}

bool ReplyDiskBudget::hasRoom(const QByteArray &client) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The comparison is strict: a client exactly at its share has no room.
    return state_->held < state_->total && (client.isEmpty() || state_->byClient.value(client) < state_->perClient);
}

qint64 ReplyDiskBudget::held() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->held;
}

qint64 ReplyDiskBudget::heldFor(const QByteArray &client) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->byClient.value(client);
}

HttpReply replyRefusedReply(const ReplyRefused &refused)
{
    // Integer MiB: a 256 MiB limit reads "256", and a limit under 1 MiB reads "0".
    if (refused.tooLarge)
        return jsonError(413, QStringLiteral("reply too large (limit %1 MiB)").arg(refused.limit / (1024 * 1024)));
    return repliesWaitingReply();
}

HttpReply repliesWaitingReply()
{
    HttpReply reply = jsonError(503, "too many replies waiting to be read, try again later");
    // Replies leave only as fast as their readers take them: a longer wait than for a busy
    // engine.
    reply.extraHeaders = "Retry-After: 5\r\n";
    return reply;
}
