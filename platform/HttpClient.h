#pragma once
#include <QByteArray>
#include <QList>
#include <QtGlobal>

// One blocking HTTP(S) POST over libcurl, for callers on any thread (a pool thread or the
// GUI thread). No curl header leaks out of this layer.
namespace HttpClient {

struct PostRequest {
    QByteArray url;                 // absolute, encoded; only http and https are accepted
    QList<QByteArray> headers;      // complete "Name: value" lines, no line breaks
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
};

enum class Failure {
    None,
    Init,      // no transfer handle could be made
    Setup,     // the request could not be set up (for example a malformed URL)
    Connect,   // the host could not be resolved or reached in time
    Transfer,  // sending failed, or the reply did not arrive in full
};

struct PostResponse {
    Failure failure = Failure::None;
    int errorCode = 0;         // libcurl's result code when failure != None
    bool timedOut = false;     // one of the time-outs above ended the exchange
    int status = 0;            // HTTP status, 0 when no status line arrived
    QByteArray body;           // what arrived of the body, also after a failure
    bool bodyTruncated = false;  // the reply exceeded maxResponseBytes
};

// Sends the request and waits for the whole reply. Redirects are not followed (the
// Authorization header must never travel to a host the caller did not name); TLS peers
// and host names are verified; the environment's proxy variables apply.
PostResponse post(const PostRequest &request);

}  // namespace HttpClient
