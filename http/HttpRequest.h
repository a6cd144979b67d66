#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// One request as the router sees it: read whole before it is handled.
struct HttpRequest {
    QByteArray method;                // first word of the request line, case kept
    QByteArray path;                  // request target with its query string
    QHash<QString, QString> headers;  // lower-case names -> trimmed values; last one wins
                                      // (never two Host or Origin fields: those are refused)
    QByteArray body;
    QByteArray peerAddress;  // the client's address as accept() reported it
    qint64 contentLength = 0;
    // Every Content-Length field as sent, in order: repeats that disagree make the framing
    // ambiguous (a proxy in front may have read another length).
    QStringList contentLengthFields;
};

// Reads the request line and header fields of a header block (without its closing blank
// line) into request. Lines may end in "\r\n" or "\n". The first line that is not empty is
// the request line when it holds a method (a token) and a target apart by a space; else the
// request has none and its method stays empty. Other lines that are not "name: value"
// fields are ignored. Returns why the header cannot be taken as it stands (a blank or tab
// before a field's colon, a second Host or Origin field), or null.
const char *parseHeaderBlock(const QByteArray &text, HttpRequest &request);

// Incremental reader of one request from the bytes of a connection. It never holds more
// than the header limit before the header is complete, and refuses bodies the service
// would not handle as soon as the header tells, so a client cannot make it buffer
// unbounded data. The header ends at its first empty line, whether the lines end in
// "\r\n" or in a bare "\n".
class HttpRequestParser {
public:
    enum class State { Header, Body, Complete, Failed };

    static constexpr qint64 kMaxHeaderBytes = 65536;
    static constexpr qint64 kMaxBodyBytes = qint64(64) * 1024 * 1024;

    // Appends received bytes and returns the state after them. Bytes fed after Complete
    // or Failed are ignored.
    State feed(const char *data, qint64 size);
    State feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }

    State state() const { return state_; }
    // For a route that takes no body, once the header is complete: the request is complete
    // without its body, of which nothing is kept (the connection drops what still comes).
    void skipBody();
    // The header asked for "100 Continue" and the body has not arrived yet.
    bool wantsContinue() const;

    // When Failed: the reply to send before closing.
    int errorStatus() const { return errorStatus_; }
    QByteArray errorContentType() const { return errorContentType_; }
    QByteArray errorBody() const { return errorBody_; }

    const HttpRequest &request() const { return request_; }
    HttpRequest takeRequest() { return std::move(request_); }

private:
    void finishHeader(qint64 headerEnd, qint64 bodyStart);
    void fail(int status, const QByteArray &contentType, const QByteArray &body);
    void failJson(int status, const char *message);

    State state_ = State::Header;
    QByteArray headerBuf_;
    qint64 searchFrom_ = 0;         // where to resume looking for the blank line
    bool methodStartSeen_ = false;  // the first byte of the request line has been looked at
    HttpRequest request_;
    int errorStatus_ = 0;
    QByteArray errorContentType_;
    QByteArray errorBody_;
};
