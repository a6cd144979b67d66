#include "http/HttpRequest.h"

#include "documents/ResultJson.h"

#include <QList>

namespace {

QString latin1UpToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

// Content-Length must be plain decimal digits; a sign, blanks inside, hex or a value that
// does not fit mean the framing cannot be trusted.
bool parseContentLength(const QString &text, qint64 *value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qint64 v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    *value = v;
    return true;
}

}  // namespace

void parseHeaderBlock(const QByteArray &text, HttpRequest &request)
{
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (request.method.isEmpty()) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 2) {
                request.method = parts.at(0);
                request.path = parts.at(1);
                continue;
            }
        }
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QString name = latin1UpToZero(line.left(colon)).trimmed().toLower();
        const QString value = latin1UpToZero(line.mid(colon + 1)).trimmed();
        request.headers.insert(name, value);
    }
}

HttpRequestParser::State HttpRequestParser::feed(const char *data, qint64 size)
{
    if (size <= 0 || state_ == State::Complete || state_ == State::Failed)
        return state_;
    if (state_ == State::Header) {
        headerBuf_.append(data, int(size));
        // Resume a few bytes back: the terminator may straddle two reads.
        const int at = headerBuf_.indexOf("\r\n\r\n", int(qMax<qint64>(0, searchFrom_ - 3)));
        if (at < 0) {
            if (headerBuf_.size() > kMaxHeaderBytes) {
                fail(400, "text/plain; charset=utf-8", "header too large");
                headerBuf_.clear();
                return state_;
            }
            searchFrom_ = headerBuf_.size();
            return state_;
        }
        finishHeader(at);
        return state_;
    }
    // Body: stop buffering once the declared length is there.
    const qint64 wanted = request_.contentLength - request_.body.size();
    request_.body.append(data, int(qMin(size, qMax<qint64>(wanted, 0))));
    if (request_.body.size() >= request_.contentLength)
        state_ = State::Complete;
    return state_;
}

void HttpRequestParser::finishHeader(qint64 terminatorAt)
{
    const QByteArray headerText = headerBuf_.left(int(terminatorAt));
    if (headerText.size() > kMaxHeaderBytes) {
        fail(400, "text/plain; charset=utf-8", "header too large");
        headerBuf_.clear();
        return;
    }
    QByteArray rest = headerBuf_.mid(int(terminatorAt) + 4);
    headerBuf_.clear();
    parseHeaderBlock(headerText, request_);

    // Chunked or otherwise encoded bodies are not read: without support their framing
    // would be misread as the body.
    if (request_.headers.contains(QStringLiteral("transfer-encoding"))) {
        failJson(501, "Transfer-Encoding is not supported; send Content-Length");
        return;
    }
    const auto lengthIt = request_.headers.constFind(QStringLiteral("content-length"));
    if (lengthIt != request_.headers.constEnd()) {
        qint64 length = 0;
        if (!parseContentLength(lengthIt.value(), &length)) {
            failJson(400, "invalid Content-Length");
            return;
        }
        if (length > kMaxBodyBytes) {
            failJson(413, "request body too large (limit 64 MiB)");
            return;
        }
        request_.contentLength = length;
    } else if (request_.method == "POST") {
        failJson(411, "Content-Length required");
        return;
    }

    if (rest.size() > request_.contentLength)
        rest.truncate(int(request_.contentLength));
    request_.body = std::move(rest);
    state_ = request_.body.size() >= request_.contentLength ? State::Complete : State::Body;
}

bool HttpRequestParser::wantsContinue() const
{
    return state_ == State::Body
        && request_.headers.value(QStringLiteral("expect")).compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0;
}

void HttpRequestParser::fail(int status, const QByteArray &contentType, const QByteArray &body)
{
    state_ = State::Failed;
    errorStatus_ = status;
    errorContentType_ = contentType;
    errorBody_ = body;
}

void HttpRequestParser::failJson(int status, const char *message)
{
    fail(status, "application/json; charset=utf-8", QByteArray::fromStdString(buildErrorJson(message)));
}
