#pragma once
#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <atomic>

// One blocking HTTP(S) POST over libcurl, for callers on any thread (a pool thread or the
// GUI thread). No curl header leaks out of this layer.
namespace HttpClient {

struct PostRequest {
    QByteArray url;             // absolute, encoded; only http and https are accepted
    QList<QByteArray> headers;  // complete "Name: value" lines, no line breaks
    QByteArray body;
    QByteArray userAgent;

    // Name resolution, TCP connect and TLS handshake together.
    int connectTimeoutMs = 10000;
    // Longest wait without upload progress while the body is being sent.
    int sendIdleTimeoutMs = 15000;
    // Longest wait without download progress once the body is sent (also the wait for the
    // first byte of the reply).
    int receiveIdleTimeoutMs = 30000;
    // Hard ceiling for the whole exchange, so a server trickling bytes cannot hold the
    // calling thread for ever.
    int totalTimeoutMs = 120000;
    // Replies longer than this are cut off here and the transfer is stopped.
    qint64 maxResponseBytes = 16 * 1024 * 1024;
    // Set to true from any thread to stop the exchange; looked at several times a second.
    const std::atomic<bool> *cancel = nullptr;
};

enum class Failure {
    None,
    Init,      // no transfer handle could be made
    Setup,     // the request could not be set up (for example a malformed URL)
    Connect,   // the host could not be resolved or reached in time
    Transfer,  // sending failed, or the reply did not arrive in full
};

// What ended a failed exchange, in terms a user can act on.
enum class Cause {
    None,
    HostNotFound,         // the host name does not resolve
    Refused,              // the host answered, but nothing listens on the port
    Unreachable,          // no route to the host, or the network is down
    ConnectTimedOut,      // no connection within connectTimeoutMs
    CertificateRejected,  // the server's certificate (or its name) failed verification
    TlsFailed,            // the TLS handshake failed for another reason
    SendTimedOut,         // the body could not be sent within sendIdleTimeoutMs
    ReplyTimedOut,        // no reply bytes for receiveIdleTimeoutMs
    TotalTimedOut,        // the exchange outlasted totalTimeoutMs
    ConnectionLost,       // the server closed or reset the connection mid-exchange
    TooLarge,             // the reply exceeded maxResponseBytes
    Cancelled,            // the caller's cancel flag was set
    Other,
};

struct PostResponse {
    Failure failure = Failure::None;
    Cause cause = Cause::None;
    int errorCode = 0;           // libcurl's result code when failure != None
    QByteArray detail;           // libcurl's own description of the failure, when it gave one
    bool timedOut = false;       // one of the time-outs above ended the exchange
    int status = 0;              // HTTP status, 0 when no status line arrived
    QByteArray body;             // what arrived of the body, also after a failure
    bool bodyTruncated = false;  // the reply exceeded maxResponseBytes
};

// Sends the request and waits for the whole reply. Redirects are not followed (the
// Authorization header must never travel to a host the caller did not name); TLS peers
// and host names are verified; the environment's proxy variables apply.
PostResponse post(const PostRequest &request);

}  // namespace HttpClient
