#pragma once
#include "http/ByteBudget.h"
#include "http/HttpRequest.h"

#include <QByteArray>

#include <functional>
#include <memory>

class QIODevice;
class QSocketNotifier;

// One client connection of the service, from its accept to its close: the socket, its
// notifiers, what has been read of the request and what is left to send of the reply.
// Closing a connection is destroying it: the notifiers are let go and the socket closed.
//
// Owned by the connection core (ConnectionCore), on the thread that serves the connections.
class Connection {
public:
    // Lets a notifier go. Its activation may be the one on the stack (a connection usually
    // ends from its own notifier), so it is disabled and disconnected now and deleted later;
    // notifiers are never children of the core, which may itself be deleted meanwhile.
    struct NotifierRelease {
        void operator()(QSocketNotifier *notifier) const;
    };
    using Notifier = std::unique_ptr<QSocketNotifier, NotifierRelease>;

    Connection(quint64 id, int fd, QByteArray peerAddress, qint64 now);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Unsent reply bytes remain, in out or in the reply's file.
    bool sending() const;

    const quint64 id;
    const int fd;
    const QByteArray peerAddress;
    HttpRequestParser parser;
    ByteBudget::Share bodyShare;  // the body's part of the body budget
    QByteArray out;
    qint64 outPos = 0;
    ByteBudget::Share outShare;          // out's part of the reply budget
    std::shared_ptr<QIODevice> outFile;  // the rest of the reply, after out
    qint64 outFileLeft = 0;              // what outFile may still give: its reply's announced length
    qint64 acceptedAt = 0;
    qint64 lastWriteProgress = 0;
    qint64 bodyStartedAt = 0;   // when the header was complete
    qint64 lastActivity = 0;    // the last bytes of the body received, or of the reply sent
    qint64 replyStartedAt = 0;  // when the reply was queued
    qint64 replySent = 0;       // bytes of the reply taken by the client so far
    // Samples of the body's or the reply's bytes (time, bytes so far), taken once a grace
    // period: the rate since the older one is how fast the transfer moves lately, which a
    // burst at its start (a reply that filled the kernel's buffers) does not hide.
    qint64 sampleAt = -1, sampleBytes = 0;
    qint64 olderSampleAt = 0, olderSampleBytes = 0;
    qint64 drainUntil = 0;  // set once the reply is out
    // Called when the client goes while its request is in other hands (Exchange::watchClient).
    std::function<void()> onLeft;
    bool handling = false;  // the request is in other hands until its reply comes
    bool admitted = false;  // the header passed the checks that need no body
    bool continueSent = false;
    bool replied = false;
    bool draining = false;  // replied or refused: input is read and dropped
    bool peerDone = false;  // the client closed its sending side
    bool headOnly = false;  // a HEAD request: its reply carries no body

    // Let go before the socket is closed.
    Notifier readNotifier;
    Notifier writeNotifier;
};
