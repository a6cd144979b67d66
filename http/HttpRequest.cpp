#include "http/HttpRequest.h"

#include "documents/ResultJson.h"

#include <QList>

#include <algorithm>
#include <cstring>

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

bool isTokenChar(char c)
{
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || (c != 0 && strchr("!#$%&'*+-.^_`|~", c));
}

// A method is a token (RFC 9110): letters, digits and a few marks, nothing else.
bool isToken(const QByteArray &word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), isTokenChar);
}

const char kNoRequestLine[] = "bad request: no request line";
const char kBlankBeforeColon[] = "bad request: blank before a header field's colon";
const char kRepeatedHost[] = "bad request: more than one Host header";
const char kRepeatedOrigin[] = "bad request: more than one Origin header";

}  // namespace

const char *parseHeaderBlock(const QByteArray &text, HttpRequest &request)
{
    const QList<QByteArray> lines = text.split('\n');
    bool first = true;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (first) {
            // The first line is the request line or there is none: a field further down is
            // never taken for it (bytes of another protocol, a TLS greeting, hold spaces and
            // colons by chance).
            first = false;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 2 && isToken(parts.at(0)) && !parts.at(1).isEmpty()) {
                request.method = parts.at(0);
                request.path = parts.at(1);
            }
            continue;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        // "Content-Length : 5" or a folded " Host: x": a proxy in front may read another
        // field there than this service would, or none (RFC 9112, 5.1).
        const QByteArray rawName = line.left(colon);
        if (rawName.contains(' ') || rawName.contains('\t'))
            return kBlankBeforeColon;
        const QString name = latin1UpToZero(rawName).toLower();
        const QString value = latin1UpToZero(line.mid(colon + 1)).trimmed();
        // Who may read the history and drive the screen is told by these two: a second one
        // that some reader takes and another does not would let a foreign page past.
        if (request.headers.contains(name)) {
            if (name == QLatin1String("host"))
                return kRepeatedHost;
            if (name == QLatin1String("origin"))
                return kRepeatedOrigin;
        }
        request.headers.insert(name, value);
        if (name == QLatin1String("content-length"))
            request.contentLengthFields << value;
    }
    return nullptr;
}

HttpRequestParser::State HttpRequestParser::feed(const char *data, qint64 size)
{
    if (size <= 0 || state_ == State::Complete || state_ == State::Failed)
        return state_;
    if (state_ == State::Header) {
        headerBuf_.append(data, int(size));
        // A request starts with its method: bytes of another protocol (a TLS greeting) are
        // told from the first one, not after the header time-out.
        if (!methodStartSeen_) {
            const auto start =
                std::find_if(headerBuf_.cbegin(), headerBuf_.cend(), [](char c) { return c != '\r' && c != '\n'; });
            methodStartSeen_ = start != headerBuf_.cend();
            if (methodStartSeen_ && !isTokenChar(*start)) {
                failJson(400, kNoRequestLine);
                headerBuf_.clear();
                return state_;
            }
        }
        // The first empty line ends the header: "\n\n" or "\n\r\n" (the latter also inside
        // "\r\n\r\n"). Resume a little before the old end: the pair may straddle two reads.
        const int from = int(qMax<qint64>(0, searchFrom_ - 2));
        const int bare = headerBuf_.indexOf("\n\n", from);
        const int crlf = headerBuf_.indexOf("\n\r\n", from);
        int at = -1;
        int length = 0;
        if (bare >= 0 && (crlf < 0 || bare < crlf)) {
            at = bare;
            length = 2;
        } else if (crlf >= 0) {
            at = crlf;
            length = 3;
        }
        if (at < 0) {
            if (headerBuf_.size() > kMaxHeaderBytes) {
                fail(400, "text/plain; charset=utf-8", "header too large");
                headerBuf_.clear();
                return state_;
            }
            searchFrom_ = headerBuf_.size();
            return state_;
        }
        // The header text keeps the line end of its last line; the line parser drops it.
        finishHeader(at + 1, at + length);
        return state_;
    }
    // Body: stop buffering once the declared length is there.
    const qint64 wanted = request_.contentLength - request_.body.size();
    request_.body.append(data, int(qMin(size, qMax<qint64>(wanted, 0))));
    if (request_.body.size() >= request_.contentLength)
        state_ = State::Complete;
    return state_;
}

void HttpRequestParser::finishHeader(qint64 headerEnd, qint64 bodyStart)
{
    // Measured without the blank line, as a header that never ends is: "\r\n\r\n" after
    // exactly 65536 bytes is still a header of 65536 bytes.
    const QByteArray headerText = headerBuf_.left(int(headerEnd));
    QByteArray measured = headerText;
    while (measured.endsWith('\n') || measured.endsWith('\r'))
        measured.chop(1);
    if (measured.size() > kMaxHeaderBytes) {
        fail(400, "text/plain; charset=utf-8", "header too large");
        headerBuf_.clear();
        return;
    }
    QByteArray rest = headerBuf_.mid(int(bodyStart));
    headerBuf_.clear();
    const char *malformed = parseHeaderBlock(headerText, request_);
    // Nothing to route: an empty request, another protocol's bytes.
    if (request_.method.isEmpty()) {
        failJson(400, kNoRequestLine);
        return;
    }
    if (malformed) {
        failJson(400, malformed);
        return;
    }

    // Chunked or otherwise encoded bodies are not read: without support their framing
    // would be misread as the body.
    if (request_.headers.contains(QStringLiteral("transfer-encoding"))) {
        failJson(501, "Transfer-Encoding is not supported; send Content-Length");
        return;
    }
    const QStringList &lengths = request_.contentLengthFields;
    if (!lengths.isEmpty()) {
        for (const QString &other : lengths) {
            if (other != lengths.first()) {
                failJson(400, "conflicting Content-Length headers");
                return;
            }
        }
        qint64 length = 0;
        if (!parseContentLength(lengths.first(), &length)) {
            failJson(400, "invalid Content-Length");
            return;
        }
        if (length > kMaxBodyBytes) {
            failJson(
                413,
                ("request body too large (limit " + std::to_string(kMaxBodyBytes / (1024 * 1024)) + " MiB)").c_str());
            return;
        }
        request_.contentLength = length;
    }
    // Neither Content-Length nor Transfer-Encoding: the body is empty (a bare
    // `curl -X POST .../screenshot`), whatever the method.

    if (rest.size() > request_.contentLength)
        rest.truncate(int(request_.contentLength));
    request_.body = std::move(rest);
    state_ = request_.body.size() >= request_.contentLength ? State::Complete : State::Body;
}

void HttpRequestParser::skipBody()
{
    if (state_ != State::Body && state_ != State::Complete)
        return;
    request_.body = QByteArray();
    state_ = State::Complete;
}

bool HttpRequestParser::wantsContinue() const
{
    return state_ == State::Body && request_.headers.value(QStringLiteral("expect"))
                                            .compare(QLatin1String("100-continue"), Qt::CaseInsensitive) == 0;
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
