#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// One reply as a route produces it.
struct HttpReply {
    HttpReply() = default;
    HttpReply(int status, const QByteArray &contentType, const QByteArray &body)
        : status(status), contentType(contentType), body(body)
    {}

    int status = 200;
    QByteArray contentType;
    QByteArray body;
    // Recognition routes let pages of any origin read their replies; the history routes
    // must not, or any web page the user visits could read the history.
    bool cors = true;
    QByteArray extraHeaders;  // complete "Name: value\r\n" lines
    // Set for bodies too large to hold in memory (replies that carry a searchable PDF): the
    // body is the whole content of this file, read as the client takes it; body stays empty.
    std::shared_ptr<QIODevice> bodyFile;
    // Set by work that recognised on a worker but must end on the thread that serves the
    // connections (a click, a clipboard copy: the desktop belongs to that thread). The server
    // calls it there, and sends what it returns instead of this reply.
    std::function<HttpReply()> finishOnServerThread;

    qint64 bodySize() const;
};

QByteArray reasonPhrase(int status);

// A reply carrying the error document {"code":1,"msg":message}.
HttpReply jsonError(int status, const char *message);
HttpReply jsonError(int status, const QString &message);
// 500 with "server error: " and the exception's message ("unknown exception" for anything
// outside the standard family): the reply to a failure nothing else answered. Call from
// inside a catch block.
HttpReply serverErrorReply();

// The head of a reply: its status line, length, CORS lines (when asked), extra lines and
// "Connection: close", up to the blank line. All a reply to HEAD carries, whatever its status.
QByteArray serializeHead(const HttpReply &reply);
// The complete bytes of a reply: the head and the body. For a reply with a body file: the
// head only, the file's bytes follow.
QByteArray serializeReply(const HttpReply &reply);

// The interim reply to "Expect: 100-continue".
QByteArray continueReply();
