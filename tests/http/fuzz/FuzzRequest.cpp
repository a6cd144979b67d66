// libFuzzer target: arbitrary bytes as a connection's input, fed in pieces, and as a
// multipart body under a few content types.
#include "http/HttpRequest.h"
#include "http/MultipartParser.h"
#include "http/RequestOptions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    // The first byte chooses the piece size, so splits at every position get explored.
    const size_t step = size ? (data[0] % 61) + 1 : 1;
    HttpRequestParser parser;
    for (size_t at = 0; at < size; at += step) {
        const auto state = parser.feed(bytes + at, qint64(std::min(step, size - at)));
        if (state == HttpRequestParser::State::Complete || state == HttpRequestParser::State::Failed)
            break;
    }
    if (parser.state() == HttpRequestParser::State::Complete) {
        const HttpRequest &r = parser.request();
        RequestOptions::fromQuery(parseQuery(r.path));
        parseMultipart(r.body, r.headers.value(QStringLiteral("content-type")).toLatin1());
    }
    const QByteArray body = QByteArray::fromRawData(bytes, int(size));
    for (const char *type : {"multipart/form-data; boundary=B", "boundary=\"--x\"", "boundary=\r\n"})
        parseMultipart(body, type);
    return 0;
}
