#pragma once
#include <QtGlobal>

#include <memory>

// Memory the service holds at once across all its connections, for one purpose: the request
// bodies, or the replies on their way out. A connection takes its share before the bytes are
// kept (a body when the header has told its length, a reply's next piece before it is read)
// and gives it back when they go; a share that does not fit is refused, so that many clients
// at once cannot add up to more memory than the limit.
//
// Used on the thread that serves the connections only.
class ByteBudget {
public:
    // A share of the budget, given back when it is destroyed or reset. Move-only.
    class Share {
    public:
        Share() = default;
        Share(Share &&other) noexcept;
        Share &operator=(Share &&other) noexcept;
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;
        ~Share() { reset(); }

        void reset();
        qint64 bytes() const { return bytes_; }

    private:
        friend class ByteBudget;
        Share(std::shared_ptr<qint64> held, qint64 bytes) : held_(std::move(held)), bytes_(bytes) {}

        // Shared with the budget, so a share may outlive it without harm.
        std::shared_ptr<qint64> held_;
        qint64 bytes_ = 0;
    };

    explicit ByteBudget(qint64 limit) : limit_(limit) {}

    // A share of bytes, or false (share untouched) when they do not fit beside the others.
    bool take(qint64 bytes, Share &share);
    // A share of bytes whether they fit or not, for memory that is held already: it counts,
    // so that nothing more is taken until the budget is back under its limit.
    void takeAnyway(qint64 bytes, Share &share);

    qint64 limit() const { return limit_; }
    qint64 held() const { return *held_; }

private:
    qint64 limit_;
    std::shared_ptr<qint64> held_ = std::make_shared<qint64>(0);
};
