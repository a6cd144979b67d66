/*
 * Carries out one blocking POST through a libcurl easy handle. post() builds the header list and
 * sets the options, pointing both callbacks at a Transfer that links the handle, the request and
 * the response. onBodyData appends reply bytes up to the byte limit. onProgress applies the cancel
 * flag and the per-phase idle limits, noting in the Transfer why it aborted. Once
 * curl_easy_perform returns, post() reads those notes before libcurl's own result, so a
 * truncation, a cancel or an idle abort gets its own Cause rather than the generic code libcurl
 * reports for it.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace HttpClient {

namespace {

using Clock = std::chrono::steady_clock;

void initGlobalOnce()
{
    // curl_global_init is not safe to race with itself on every libcurl build, and the
    // first call may come from a pool thread.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reached by both callbacks through their user-data pointer; it sits on post()'s stack and must
// stay alive through curl_easy_perform. lastUp and lastDown start at -1, so the first progress
// call after the connection stands counts as movement.
struct Transfer {
    CURL *curl = nullptr;
    const PostRequest *request = nullptr;
    PostResponse *response = nullptr;

    // Idle tracking: libcurl only offers a total time-out, while the exchange needs one
    // per phase, restarted by every byte that moves.
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    // Set once and never cleared; it switches which idle limit applies.
    bool uploadDone = false;
    // Restarted by any change in the byte counts, by the upload finishing, and on every call made
    // before the connection stands.
    Clock::time_point lastActivity;
    bool idleTimedOut = false;
    bool cancelled = false;
};

// Keeps body within maxResponseBytes: with a limit of 100, 90 bytes held and 20 arriving, room is
// 10, so 10 bytes are kept, bodyTruncated is set and 0 is returned. qMax keeps a negative room
// from becoming the append length.
size_t onBodyData(char *data, size_t size, size_t count, void *userData)
{
    auto *t = static_cast<Transfer *>(userData);
    const qint64 bytes = qint64(size * count);
    QByteArray &body = t->response->body;
    const qint64 room = t->request->maxResponseBytes - body.size();
    if (bytes > room) {
        body.append(data, int(qMax<qint64>(room, 0)));
        t->response->bodyTruncated = true;
        return 0;  // stops the transfer with CURLE_WRITE_ERROR
    }
    body.append(data, int(bytes));
    return size * count;
}

// A nonzero return aborts the transfer, and the flag set just before it tells post() why. For
// example, with the upload done and receiveIdleTimeoutMs at 30000, a call that finds both counts
// unchanged 30000 ms after lastActivity ends the exchange.
int onProgress(void *userData, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow)
{
    auto *t = static_cast<Transfer *>(userData);
    const auto now = Clock::now();

    // libcurl calls in here at least once a second in every phase, name resolution included.
    if (t->request->cancel && t->request->cancel->load()) {
        t->cancelled = true;
        return 1;
    }

    // Until the connection stands, the connect time-out is in charge.
    curl_off_t pretransfer = 0;
    // Before the connection and TLS stand, lastActivity is kept fresh, so the idle clock counts
    // from the moment the connection stands and not from the start of the request.
    if (curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK || pretransfer <= 0) {
        t->lastActivity = now;
        return 0;
    }

    const bool moved = upNow != t->lastUp || downNow != t->lastDown;
    t->lastUp = upNow;
    t->lastDown = downNow;
    // For an empty body, 0 >= 0 holds on the first call after connecting, so the receive limit
    // applies at once.
    if (!t->uploadDone && upNow >= curl_off_t(t->request->body.size())) {
        t->uploadDone = true;
        t->lastActivity = now;  // the wait for the reply starts now
    }
    if (moved) {
        t->lastActivity = now;
        return 0;
    }
    const int limitMs = t->uploadDone ? t->request->receiveIdleTimeoutMs : t->request->sendIdleTimeoutMs;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity);
    if (idle.count() >= limitMs) {
        t->idleTimedOut = true;
        return 1;  // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

// A time-out counts as a connect failure only while CONNECT_TIME is still zero, that is, while TCP
// never connected. post() also passes CURLE_OPERATION_TIMEDOUT here after its own idle abort.
bool isConnectFailure(CURLcode code, CURL *curl)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return true;
    case CURLE_OPERATION_TIMEDOUT: {
        // A time-out before the connection stood is the connect time-out.
        curl_off_t connected = 0;
        return curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected <= 0;
    }
    default:
        return false;
    }
}

// Whether the connection (and its TLS handshake) stood before the exchange ended.
bool connectionStood(CURL *curl)
{
    curl_off_t pretransfer = 0;
    return curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
}

Cause causeOf(CURLcode code, CURL *curl)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return Cause::HostNotFound;
    // If the errno cannot be read, osError stays 0 and the result is Unreachable.
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
        return osError == ECONNREFUSED ? Cause::Refused : Cause::Unreachable;
    }
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return Cause::CertificateRejected;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return Cause::TlsFailed;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return Cause::ConnectionLost;
    default:
        return Cause::Other;
    }
}

// Let unique_ptr free the handle and the header list on every return path of post().
struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

}  // namespace

// Failure is sorted in a fixed order: truncation first, because returning 0 from onBodyData
// surfaces as CURLE_WRITE_ERROR, which causeOf would map to Other; then cancel, then time-outs,
// then libcurl's code.
PostResponse post(const PostRequest &request)
{
    PostResponse response;
    initGlobalOnce();
    // Outlives the handle, which may write into it until it is cleaned up.
    char errorText[CURL_ERROR_SIZE] = {};

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.failure = Failure::Init;
        response.errorCode = CURLE_FAILED_INIT;
        return response;
    }
    CURL *c = curl.get();

    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    // On success, curl_slist_append returns a head that still holds the old nodes, so release()
    // gives up the old pointer without freeing it before next is adopted. On failure it returns
    // null, and the old list stays owned.
    auto addHeader = [&headers](const QByteArray &line) {
        curl_slist *next = curl_slist_append(headers.get(), line.constData());
        if (!next)
            return false;
        headers.release();
        headers.reset(next);
        return true;
    };
    bool headersOk = true;
    // After a bad line, headersOk stays false. The remaining lines are still looked at but not
    // added, and the rejection surfaces as a setup failure below.
    for (const QByteArray &line : request.headers) {
        // A line break inside a value would let it smuggle in further headers.
        if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
            headersOk = false;
        else
            headersOk = headersOk && addHeader(line);
    }
    // libcurl adds these on its own; the request carries only what the caller asked for,
    // and "Expect: 100-continue" would stall on servers that never answer it.
    headersOk = headersOk && addHeader("Accept:") && addHeader("Expect:");

    Transfer transfer;
    transfer.curl = c;
    transfer.request = &request;
    transfer.response = &response;
    transfer.lastActivity = Clock::now();

    CURLcode setup = CURLE_OK;
    // Keeps the first failing option's code; later calls still run but do not overwrite it.
    auto set = [&setup](CURLcode code) {
        if (setup == CURLE_OK && code != CURLE_OK)
            setup = code;
    };
    set(curl_easy_setopt(c, CURLOPT_URL, request.url.constData()));
    set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)));
    // Signals cannot serve time-outs on a pool thread.
    set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(c, CURLOPT_POST, 1L));
    set(curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData()));
    set(curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size())));
    set(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()));
    if (!request.userAgent.isEmpty())
        set(curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.constData()));
    set(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs)));
    set(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.totalTimeoutMs)));
    set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBodyData));
    set(curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress));
    set(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer));
    set(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText));
    // A rejected header is reported as CURLE_BAD_FUNCTION_ARGUMENT only when no option had failed
    // first.
    if (!headersOk && setup == CURLE_OK)
        setup = CURLE_BAD_FUNCTION_ARGUMENT;
    if (setup != CURLE_OK) {
        response.failure = Failure::Setup;
        response.errorCode = int(setup);
        return response;
    }

    const CURLcode result = curl_easy_perform(c);

    long status = 0;
    // Read on failure too, so a reply cut off mid-body still reports the status line that arrived.
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        response.status = int(status);

    if (result == CURLE_OK)
        return response;

    // Empty when libcurl wrote nothing into the buffer.
    response.detail = QByteArray(errorText).trimmed();
    if (response.bodyTruncated) {
        response.failure = Failure::Transfer;
        response.cause = Cause::TooLarge;
        response.errorCode = CURLE_FILESIZE_EXCEEDED;
    } else if (transfer.cancelled) {
        response.failure = connectionStood(c) ? Failure::Transfer : Failure::Connect;
        response.cause = Cause::Cancelled;
        response.errorCode = CURLE_ABORTED_BY_CALLBACK;
    } else if (transfer.idleTimedOut || result == CURLE_OPERATION_TIMEDOUT) {
        // An idle abort is reported as CURLE_OPERATION_TIMEDOUT rather than
        // CURLE_ABORTED_BY_CALLBACK. Failure uses the TCP connect time, while the cause uses the
        // pre-transfer time, which also covers TLS. So a stall after TCP connects but before the
        // handshake ends gives Failure::Transfer with Cause::ConnectTimedOut.
        response.failure = isConnectFailure(CURLE_OPERATION_TIMEDOUT, c) ? Failure::Connect : Failure::Transfer;
        response.errorCode = CURLE_OPERATION_TIMEDOUT;
        response.timedOut = true;
        if (!connectionStood(c))
            response.cause = Cause::ConnectTimedOut;
        else if (transfer.idleTimedOut)
            response.cause = transfer.uploadDone ? Cause::ReplyTimedOut : Cause::SendTimedOut;
        else
            response.cause = Cause::TotalTimedOut;
    } else {
        response.failure = isConnectFailure(result, c) ? Failure::Connect : Failure::Transfer;
        response.errorCode = int(result);
        response.cause = causeOf(result, c);
    }
    return response;
}

}  // namespace HttpClient
