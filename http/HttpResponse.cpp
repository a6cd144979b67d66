/*
 * Turns a route's reply into the bytes sent to the client. jsonError wraps an error document in a
 * JSON reply, and serverErrorReply maps the exception being handled to a 500. serializeHead writes
 * the status line, the length, the CORS lines, the extra lines and "Connection: close". The
 * announced length comes from bodySize, so a reply backed by a file states the file's size while
 * its bytes are sent apart from the head.
 */
#include "http/HttpResponse.h"

#include "documents/ResultJson.h"

#include <QIODevice>

#include <exception>
#include <string>

qint64 HttpReply::bodySize() const
{
    // The file's size wins when bodyFile is set, since body then stays empty.
    return bodyFile ? bodyFile->size() : body.size();
}

HttpReply jsonError(int status, const char *message)
{
    return {status, QByteArrayLiteral("application/json; charset=utf-8"),
            QByteArray::fromStdString(buildErrorJson(message))};
}

HttpReply jsonError(int status, const QString &message)
{
    return jsonError(status, message.toUtf8().constData());
}

HttpReply serverErrorReply()
{
    try {
        // Rethrows the exception now being handled; with none active, std::terminate is called.
        throw;
    } catch (const std::exception &e) {
        return jsonError(500, ("server error: " + std::string(e.what())).c_str());
    } catch (...) {
        return jsonError(500, "server error: unknown exception");
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // A status not listed here still gets a line, for example "HTTP/1.1 302 Unknown".
        return "Unknown";
    }
}

QByteArray serializeHead(const HttpReply &reply)
{
    QByteArray out;
    out.reserve(320 + reply.extraHeaders.size());
    out += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.bodySize()) + "\r\n";
    if (reply.cors) {
        out += "Access-Control-Allow-Origin: *\r\n"
               "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
               "Access-Control-Allow-Headers: Content-Type, X-Api-Key\r\n"
               "Access-Control-Max-Age: 86400\r\n";
    }
    out += reply.extraHeaders;
    // Every reply closes the connection, and the blank line ends the head.
    out += "Connection: close\r\n\r\n";
    return out;
}

QByteArray serializeReply(const HttpReply &reply)
{
    // For a reply with a body file, body is empty, so only the head is returned.
    return serializeHead(reply) + reply.body;
}

QByteArray continueReply()
{
    return "HTTP/1.1 100 Continue\r\n\r\n";
}
