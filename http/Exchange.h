#pragma once
#include "http/ByteBudget.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"

#include <QObject>
#include <QPointer>

#include <functional>

// Where the reply of an exchange goes: the connection core, seen from the exchange through
// this interface alone.
class ReplyChannel : public QObject {
public:
    using QObject::QObject;
    // Sends reply on connection, unless it has gone.
    virtual void answer(quint64 connection, const HttpReply &reply) = 0;
    // Reads connection while its reply is being made, and calls onLeft if the client goes.
    virtual void watchClient(quint64 connection, std::function<void()> onLeft) = 0;
};

// A complete request handed over by the connection core to whoever answers it, at once or
// after work elsewhere. Its connection is neither read nor timed out meanwhile (the request
// waits for the service, not for its client). The reply goes to the client once; a reply to
// a connection that has gone is dropped. An exchange let go without a reply is answered 500,
// so that no connection waits for ever.
//
// Holds the request's share of the body budget: the body counts until the exchange ends,
// wherever the request is taken. Move-only; used on the thread that serves the connections.
class Exchange {
public:
    Exchange(ReplyChannel *channel, quint64 connection, HttpRequest request, ByteBudget::Share bodyShare);
    ~Exchange();
    Exchange(Exchange &&other) noexcept;
    Exchange &operator=(Exchange &&other) = delete;
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    const HttpRequest &request() const { return request_; }

    // Sends reply, and ends the exchange.
    void answer(const HttpReply &reply);
    // For a reply that takes a while: onLeft is called, at most once, should the client go
    // before the reply comes. Its connection is read meanwhile (what comes is dropped).
    void watchClient(std::function<void()> onLeft);

private:
    QPointer<ReplyChannel> channel_;
    quint64 connection_ = 0;
    bool answered_ = false;
    HttpRequest request_;
    ByteBudget::Share bodyShare_;
};
