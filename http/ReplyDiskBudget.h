#pragma once
#include "pipeline/RecognitionPipeline.h"

#include <QByteArray>

#include <memory>

struct HttpReply;

// The disk that replies waiting for their clients hold, in temporary files: a searchable PDF
// in Base64, a batch's lines, the service's copies of the history. A reader that takes its
// reply a few bytes at a time keeps its file for as long as it likes, so without a bound a
// handful of slow readers (or one web page asking again and again) could fill the disk.
//
// A reply's file claims its bytes as they are written and gives them back when the last
// reader of the file is gone. One reply, and all the replies waiting for one client address
// together, may hold at most the per-client limit; all of them together at most the total.
// Thread-safe: files are written on workers and let go on the thread that serves.
class ReplyDiskBudget {
public:
    static constexpr qint64 kMaxBytes = qint64(1024) * 1024 * 1024;
    static constexpr qint64 kMaxBytesPerClient = qint64(256) * 1024 * 1024;

    ReplyDiskBudget();
    ReplyDiskBudget(const ReplyDiskBudget &) = delete;
    ReplyDiskBudget &operator=(const ReplyDiskBudget &) = delete;

    // The limits (defaults above); claims made before keep what they hold.
    void setLimits(qint64 total, qint64 perClient);

    // The bytes of one file, claimed as it grows. A claim made without a budget claims
    // nothing and is never refused. Move-only; gives its bytes back when destroyed.
    class Claim {
    public:
        Claim() = default;
        Claim(Claim &&other) noexcept;
        Claim &operator=(Claim &&other) noexcept;
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;
        ~Claim() { release(); }

        // Makes the claim cover a file of size bytes; throws ReplyRefused (the claim
        // unchanged) when that does not fit.
        void cover(qint64 size);
        qint64 bytes() const { return bytes_; }
        void release();

    private:
        friend class ReplyDiskBudget;
        struct State;
        Claim(std::shared_ptr<State> state, QByteArray client) : state_(std::move(state)), client_(std::move(client)) {}

        std::shared_ptr<State> state_;  // shared with the budget: a claim may outlive it
        QByteArray client_;             // empty: the service's own (counts in the total only)
        qint64 bytes_ = 0;
    };

    // An empty claim for a file that waits for client (its address), or for the service's own
    // files when client is empty.
    Claim claim(const QByteArray &client);
    // Whether client may have a new reply written now: neither its share nor the whole is
    // used up. (The reply is still refused later if it grows past what is left.)
    bool hasRoom(const QByteArray &client) const;

    qint64 held() const;
    qint64 heldFor(const QByteArray &client) const;

private:
    std::shared_ptr<Claim::State> state_;
};

// Thrown out of a request's work when its reply cannot be stored. Not a std::exception, so
// that the per-file handlers that turn failures into error documents let it pass: the whole
// request is refused (replyRefusedReply).
struct ReplyRefused : PipelineInterrupt {
    bool tooLarge = false;  // the reply alone is over the per-client limit
    qint64 limit = 0;       // the per-client limit
};

// 413 "reply too large (limit 256 MiB)" for a reply that could never be stored; else 503
// "too many replies waiting to be read, try again later" with Retry-After.
HttpReply replyRefusedReply(const ReplyRefused &refused);
// The 503 of a client whose share, or the whole budget, is used up.
HttpReply repliesWaitingReply();
