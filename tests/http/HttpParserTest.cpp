// Request framing, multipart splitting and query options as pure functions.
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/MultipartParser.h"
#include "http/RequestOptions.h"

#include <gtest/gtest.h>

namespace {

using State = HttpRequestParser::State;

// Fed one byte at a time, the state must stay Header up to the last byte of the blank line, be
// Body for each body byte but the last, and become Complete on the final byte.
TEST(HttpRequestParser, AssemblesARequestFedByteByByte)
{
    // The first line ends with a bare LF, the key's value has blanks around it, and the same
    // header comes twice in different case. The checks show that names are looked up in lower
    // case, values are trimmed and the later duplicate wins.
    const QByteArray request = "POST /ocr-raw?x=1 HTTP/1.1\nHost: h\r\nX-Api-Key:  k \r\nx-api-key: last\r\n"
                               "Content-Length: 5\r\n\r\nhello";
    HttpRequestParser p;
    for (int i = 0; i < request.size(); ++i) {
        const State s = p.feed(request.constData() + i, 1);
        // i + 1 is the number of bytes fed so far, and the header part is indexOf + 4 bytes long.
        EXPECT_EQ(s, i + 1 == request.size()                   ? State::Complete
                     : i + 1 < request.indexOf("\r\n\r\n") + 4 ? State::Header
                                                               : State::Body)
            << i;
    }
    const HttpRequest &r = p.request();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/ocr-raw?x=1"));
    EXPECT_EQ(r.headers.value("x-api-key"), QString("last"));
    EXPECT_EQ(r.headers.value("host"), QString("h"));
    EXPECT_EQ(r.body, QByteArray("hello"));
}

TEST(HttpRequestParser, FramingErrors)
{
    struct Case {
        QByteArray request;
        State state;
        int status;
    };
    // The status is checked only for failed cases, and 0 marks the rest. 67108864 bytes (64 MiB)
    // is still accepted and waits for a body, while one byte more gets 413. Chunked encoding gets
    // 501 even together with a length.
    const QList<Case> cases = {
        {"GET / HTTP/1.1\r\n\r\n", State::Complete, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", State::Body, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", State::Complete, 0},
        {"POST / HTTP/1.1\r\nContent-Length:  7 \r\n\r\n1234567", State::Complete, 0},
        // Neither a length nor an encoding: an empty body (what follows is not read as one).
        {"POST / HTTP/1.1\r\n\r\n", State::Complete, 0},
        {"POST / HTTP/1.1\r\n\r\nextra", State::Complete, 0},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", State::Failed, 413},
        {"POST / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n", State::Body, 0},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", State::Failed, 501},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", State::Failed, 501},
        // Repeated lengths: the same value is one length, two values are no framing at all.
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab", State::Complete, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 20\r\n\r\nab", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: 20\r\nContent-Length: 2\r\n\r\nab", State::Failed, 400},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: \r\n\r\nab", State::Failed, 400},
    };
    // Each case gets a fresh parser, because a parser keeps its state after failing or completing.
    for (const Case &c : cases) {
        HttpRequestParser p;
        EXPECT_EQ(p.feed(c.request), c.state) << c.request.constData();
        if (c.state == State::Failed) {
            EXPECT_EQ(p.errorStatus(), c.status) << c.request.constData();
            // Every framing failure answers with a JSON body whose code is 1, whatever the status.
            EXPECT_TRUE(p.errorBody().startsWith("{\"code\":1,\"msg\":")) << c.request.constData();
        }
    }
}

// A request starts with its request line: what has none (an empty request, a TLS greeting,
// any other protocol) is a bad request, told from its first byte where it can be.
TEST(HttpRequestParser, NoRequestLineIsABadRequest)
{
    // Giving the length keeps the embedded zero bytes, which a plain literal would cut off at the
    // first zero.
    const QByteArray tlsHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 GET / \r\n\r\n", 22);
    struct Case {
        QByteArray request;
        State state;
    };
    // Every failing case must give 400 and the same message. A lone blank line is still Header,
    // waiting for the request line.
    const QList<Case> cases = {
        {"\r\n\r\n", State::Failed},
        {"\n\n", State::Failed},
        {"garbage\r\n\r\n", State::Failed},
        // A field is never taken for the request line, whatever follows it.
        {"Host: h\r\nGET / HTTP/1.1\r\n\r\n", State::Failed},
        {" GET / HTTP/1.1\r\n\r\n", State::Failed},
        {"GET\x01 / HTTP/1.1\r\n\r\n", State::Failed},
        // Told at once, without waiting for a header that will never end.
        {tlsHello.left(1), State::Failed},
        {tlsHello, State::Failed},
        {QByteArray("\0GET / HTTP/1.1\r\n", 18), State::Failed},
        // Blank lines before the request line are passed over; a method in lower case is
        // still a method (the router finds no route for it).
        {"\r\nGET / HTTP/1.1\r\n\r\n", State::Complete},
        {"post /ocr HTTP/1.1\r\nContent-Length: 0\r\n\r\n", State::Complete},
        {"GET /\r\n\r\n", State::Complete},
        {"\r\n", State::Header},
    };
    for (const Case &c : cases) {
        HttpRequestParser p;
        // Percent-encoding makes control and zero bytes readable in failure messages.
        EXPECT_EQ(p.feed(c.request), c.state) << c.request.toPercentEncoding().constData();
        if (c.state == State::Failed) {
            EXPECT_EQ(p.errorStatus(), 400);
            EXPECT_EQ(p.errorBody(), QByteArray(R"({"code":1,"msg":"bad request: no request line"})"));
        }
    }
}

TEST(HttpRequestParser, HeaderEndsAtTheFirstEmptyLineWhateverTheLineEnds)
{
    struct Case {
        QByteArray request;
        QByteArray body;
    };
    // Each case ends its header with a different mix of CRLF and bare LF. The last case shows that
    // line breaks after the blank line belong to the body.
    const QList<Case> cases = {
        {"POST /a HTTP/1.1\nContent-Length: 3\n\nabc", "abc"},
        {"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\nabc", "abc"},
        {"POST /a HTTP/1.1\nContent-Length: 3\n\r\nabc", "abc"},
        {"POST /a HTTP/1.1\r\nContent-Length: 4\r\n\r\n\n\nab", "\n\nab"},
    };
    for (const Case &c : cases) {
        // Whole, and byte by byte (the blank line straddling two reads).
        for (const int step : {int(c.request.size()), 1}) {
            HttpRequestParser p;
            State s = State::Header;
            for (int i = 0; i < c.request.size(); i += step)
                s = p.feed(c.request.mid(i, step));
            ASSERT_EQ(s, State::Complete) << c.request.constData();
            EXPECT_EQ(p.request().method, QByteArray("POST"));
            EXPECT_EQ(p.request().path, QByteArray("/a"));
            // The parsed length must equal the body's size, so the line endings in the header
            // never count toward it.
            EXPECT_EQ(p.request().contentLength, c.body.size());
            EXPECT_EQ(p.request().body, c.body) << c.request.constData();
        }
    }
}

TEST(HttpRequestParser, HeaderLimitIs65536BytesWithoutTerminator)
{
    HttpRequestParser p;
    // The prefix "GET / HTTP/1.1\r\nX: " is 19 bytes, so the header is exactly 65536 bytes with no
    // blank line.
    const QByteArray header = "GET / HTTP/1.1\r\nX: " + QByteArray(65536 - 19, 'a');
    ASSERT_EQ(header.size(), 65536);
    // A header of exactly the limit is still accepted as incomplete, and the next byte crosses the
    // limit.
    EXPECT_EQ(p.feed(header), State::Header);
    EXPECT_EQ(p.feed("b"), State::Failed);
    EXPECT_EQ(p.errorStatus(), 400);
    // This error answers in plain text, unlike the JSON bodies of the framing errors.
    EXPECT_EQ(p.errorBody(), QByteArray("header too large"));
    EXPECT_EQ(p.errorContentType(), QByteArray("text/plain; charset=utf-8"));
}

TEST(HttpRequestParser, ExpectContinueAndExtraBytes)
{
    HttpRequestParser p;
    // The Expect value is matched without regard to case, and the parser asks for a continue only
    // while it waits for the body.
    EXPECT_EQ(p.feed("POST /ocr HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 4\r\n\r\n"), State::Body);
    EXPECT_TRUE(p.wantsContinue());
    // Bytes past Content-Length are not added to the body, and the request completes at four
    // bytes.
    EXPECT_EQ(p.feed("abcdEXTRA"), State::Complete);
    // The continue request is cleared once the body is complete.
    EXPECT_FALSE(p.wantsContinue());
    EXPECT_EQ(p.request().body, QByteArray("abcd"));
    // A completed parser stays Complete on further input.
    EXPECT_EQ(p.feed("more"), State::Complete);
}

// Text before the first separator is a preamble and not a part, and the closing separator ends the
// list.
TEST(Multipart, EveryCompletePartCounts)
{
    const QByteArray body =
        "preamble\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n\r\n"
        "AAA\r\n--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nplain\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"unused\"\r\n\r\n\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"image\"\r\n\r\nBBB\r\n--B--\r\n";
    const QVector<MultipartPart> parts = parseMultipart(body, "multipart/form-data; boundary=B");
    // A plain field counts as a file (a picture sent as a field's value), empty or not, named
    // by its place among the parts like a file without a name.
    ASSERT_EQ(parts.size(), 5);
    // Parts without a filename are named "file" plus their 1-based position among all parts, so
    // the second part becomes file2.
    const QByteArray names[] = {"a.png", "file2", "file3", "file4", "file5"};
    const QByteArray data[] = {"AAA", "plain", "", "", "BBB"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(parts[i].name, names[i]) << i;
        EXPECT_EQ(parts[i].data, data[i]) << i;
    }

    // Without a boundary parameter, or with an empty one, nothing is split.
    EXPECT_TRUE(parseMultipart(body, "multipart/form-data").isEmpty());
    EXPECT_TRUE(parseMultipart(body, "multipart/form-data; boundary=").isEmpty());
    // The last part without its closing separator is lost.
    const QByteArray field = "--B\r\nContent-Disposition: form-data; name=file\r\n\r\n";
    const QByteArray open = field + "first\r\n" + field + "second";
    // The content type need only carry the boundary parameter. The first part closes at the second
    // separator, while the second part, never closed, is dropped.
    EXPECT_EQ(parseMultipart(open, "boundary=B").size(), 1);
    // Bounded splitting.
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += field + "x\r\n";
    many += "--B--";
    // Under the default limit, 100 parts yield kMaxMultipartParts + 1 of them, one more than the
    // limit. Passing -1 as the third argument removes the limit.
    EXPECT_EQ(parseMultipart(many, "boundary=B").size(), kMaxMultipartParts + 1);
    EXPECT_EQ(parseMultipart(many, "boundary=B", -1).size(), 100);
}

// Browsers and HTTP libraries write the parameters in their own order and letter case.
TEST(Multipart, ContentTypeParametersInAnyOrderAndCase)
{
    const QByteArray body = "--b-1\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n\r\n"
                            "AAA\r\n--b-1--\r\n";
    // Quoted and bare values, other parameters before or after, no blank after ';', mixed case and
    // blanks around '=' must all give the same boundary.
    for (const char *type : {"multipart/form-data; boundary=b-1", "multipart/form-data; boundary=\"b-1\"",
                             "multipart/form-data; boundary=b-1; charset=utf-8",
                             "multipart/form-data; charset=utf-8; boundary=b-1", "multipart/form-data;boundary=b-1",
                             "Multipart/Form-Data; Boundary=b-1", "multipart/form-data; BOUNDARY = \"b-1\" ;x=y"}) {
        const QVector<MultipartPart> parts = parseMultipart(body, type);
        ASSERT_EQ(parts.size(), 1) << type;
        EXPECT_EQ(parts[0].data, QByteArray("AAA")) << type;
    }
    // A boundary="..." inside another parameter's quoted value is not the boundary.
    EXPECT_TRUE(parseMultipart(body, "multipart/form-data; x=\"; boundary=b-1\"").isEmpty());
}

TEST(Multipart, FileNamesAreTheTextAsSent)
{
    // Wraps the disposition in a one-part body and returns that part's name, or a marker with the
    // part count so that a wrong split shows in the failure message.
    const auto nameOf = [](const QByteArray &disposition) {
        const QByteArray body =
            "--B\r\nContent-Disposition: " + disposition + "\r\nContent-Type: x/y\r\n\r\nD\r\n--B--";
        const QVector<MultipartPart> parts = parseMultipart(body, "multipart/form-data; boundary=B");
        return parts.size() == 1 ? parts[0].name : QByteArray("<" + QByteArray::number(parts.size()) + " parts>");
    };
    // The filename parameter is found in any order and case, quoted or bare. A quoted value keeps
    // ';' and '=', and a backslash escapes a quote or another backslash.
    const struct {
        QByteArray disposition;
        QByteArray name;
    } cases[] = {
        {"form-data; name=\"file\"; filename=\"scan.pdf\"", "scan.pdf"},
        {"form-data; filename=\"scan.pdf\"; name=\"upload\"", "scan.pdf"},
        {"FORM-DATA; NAME=\"file\"; FILENAME=\"scan.pdf\"", "scan.pdf"},
        {"form-data; name=\"file\"; filename=scan.pdf", "scan.pdf"},
        {"form-data; name=\"file\"; filename=\"a;b=c.png\"", "a;b=c.png"},
        {"form-data; name=\"file\"; filename=\"say \\\"hi\\\".png\"", "say \"hi\".png"},
        // Named only the RFC 5987 way, or both ways: the extended name wins.
        {"form-data; name=\"upload\"; filename*=UTF-8''%E5%9B%BE%201.pdf", "\xe5\x9b\xbe 1.pdf"},
        {"form-data; name=\"file\"; filename=\"fallback.png\"; filename*=utf-8''r%C3%A9sum%C3%A9.pdf",
         "r\xc3\xa9sum\xc3\xa9.pdf"},
        {"form-data; name=\"file\"; filename*=iso-8859-1'en'caf%E9.png", "caf\xc3\xa9.png"},
        // A backslash is one, as sent (a browser's C:\fakepath); a byte that is not part of
        // UTF-8 reads U+FFFD; a zero byte is kept with what follows it.
        {"form-data; name=\"file\"; filename=\"C:\\fakepath\\a.png\"", "C:\\fakepath\\a.png"},
        {"form-data; name=\"file\"; filename=\"x\\\\y.png\"", "x\\y.png"},
        {"form-data; name=\"file\"; filename=\"caf\xe9.png\"", "caf\xef\xbf\xbd.png"},
        {"form-data; name=\"file\"; filename*=UTF-8''caf%E9.png", "caf\xef\xbf\xbd.png"},
        {"form-data; name=\"file\"; filename*=UTF-8''a.png%00.pdf", QByteArray("a.png\0.pdf", 10)},
        {QByteArray("form-data; name=\"file\"; filename=\"a\0b.png\"", 42), QByteArray("a\0b.png", 7)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nameOf(c.disposition), c.name) << c.disposition.constData();
}

// Flags accept certain true spellings in any letter case, so Coords, TRUE and on pass while yes or
// a bare name do not. pdfDpi defaults to 150, is bounded to 72..300, gives 72 when unreadable and
// takes the last repeat. layoutStrategy is kept undecoded, and parameter names match
// case-sensitively, so LAYOUT is ignored.
TEST(RequestOptions, QueryRules)
{
    struct Case {
        QByteArray target;
        bool coords, layout, pdf;
        int dpi;
        std::string strategy;
    };
    const QList<Case> cases = {
        {"/ocr", false, false, false, 150, "single_line"},
        {"/ocr?mode=Coords&layout=TRUE&pdf=on", true, true, true, 150, "single_line"},
        {"/ocr?layout=yes&pdf", false, false, false, 150, "single_line"},
        {"/ocr?pdfDpi=1000", false, false, false, 300, "single_line"},
        {"/ocr?pdfDpi=10", false, false, false, 72, "single_line"},
        {"/ocr?pdfDpi=abc", false, false, false, 72, "single_line"},
        {"/ocr?pdfDpi=200&pdfDpi=96", false, false, false, 96, "single_line"},
        {"/ocr?layoutStrategy=multi%5Fpara", false, false, false, 150, "multi%5Fpara"},
        {"/ocr?LAYOUT=1&&=x&layout", false, false, false, 150, "single_line"},
    };
    for (const Case &c : cases) {
        const RequestOptions o = RequestOptions::fromQuery(parseQuery(c.target));
        EXPECT_EQ(o.coords, c.coords) << c.target.constData();
        EXPECT_EQ(o.layout, c.layout) << c.target.constData();
        EXPECT_EQ(o.pdf, c.pdf) << c.target.constData();
        EXPECT_EQ(o.pdfDpi, c.dpi) << c.target.constData();
        EXPECT_EQ(o.layoutStrategy, c.strategy) << c.target.constData();
    }
    // The route path ends at the first '?', even when more follow.
    EXPECT_EQ(routePath("/a/b?c=d?e"), QByteArray("/a/b"));
    // A key without '=' gets an empty value, and a pair with an empty key is dropped.
    EXPECT_EQ(parseQuery("/x?a=1&b&=z").value("b", "unset"), QString(""));
    EXPECT_FALSE(parseQuery("/x?a=1&b&=z").contains(""));
}

TEST(HttpResponse, SerialisesStatusLengthAndCors)
{
    // A 204 with an empty body still sends Content-Length: 0. CORS lines are on by default and sit
    // between the length and Connection.
    const QByteArray bytes = serializeReply({204, "text/plain; charset=utf-8", QByteArray()});
    EXPECT_EQ(bytes, QByteArray("HTTP/1.1 204 No Content\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                "Content-Length: 0\r\nAccess-Control-Allow-Origin: *\r\n"
                                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                "Access-Control-Allow-Headers: Content-Type, X-Api-Key\r\n"
                                "Access-Control-Max-Age: 86400\r\nConnection: close\r\n\r\n"));
    HttpReply noCors{403, "application/json; charset=utf-8", "{}"};
    // Turning cors off removes the four Access-Control lines and nothing else.
    noCors.cors = false;
    EXPECT_EQ(serializeReply(noCors),
              QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json; charset=utf-8\r\n"
                         "Content-Length: 2\r\nConnection: close\r\n\r\n{}"));
}

}  // namespace
