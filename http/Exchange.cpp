/*
 * Carries one complete request to its single reply: answer sends it through the channel at most
 * once and releases the body's budget share, and an exchange destroyed unanswered replies 500.
 */
#include "http/Exchange.h"

#include <utility>

Exchange::Exchange(ReplyChannel *channel, quint64 connection, HttpRequest request, ByteBudget::Share bodyShare)
    : channel_(channel), connection_(connection), request_(std::move(request)), bodyShare_(std::move(bodyShare))
{}

// The source is marked answered, so its destructor sends no 500 and only the new exchange replies.
Exchange::Exchange(Exchange &&other) noexcept
    : channel_(std::move(other.channel_)), connection_(other.connection_),
      answered_(std::exchange(other.answered_, true)), request_(std::move(other.request_)),
      bodyShare_(std::move(other.bodyShare_))
{}

Exchange::~Exchange()
{
    if (!answered_)
        answer(jsonError(500, "server error: the request was left without a reply"));
}

void Exchange::answer(const HttpReply &reply)
{
    if (answered_)
        return;
    answered_ = true;
    bodyShare_.reset();
    // channel_ is a QPointer: once the core is deleted it reads null and the reply is dropped.
    if (channel_)
        channel_->answer(connection_, reply);
}

void Exchange::watchClient(std::function<void()> onLeft)
{
    if (!answered_ && channel_)
        channel_->watchClient(connection_, std::move(onLeft));
}
