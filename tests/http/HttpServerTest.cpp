// The service over real loopback connections, with a fake engine so only the HTTP layer,
// the routes and the document steps are under test.
#include "HttpTestSupport.h"

#include "http/OcrHttpServer.h"
#include "http/WebPage.h"
#include "tests/support/JpegPagesPdf.h"
#include "tests/support/RepeatedScanJpeg.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kNdjson = "application/x-ndjson; charset=utf-8";

QJsonObject jsonOf(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Serves (on this thread) until condition holds; false when it still does not after a minute.
bool serveUntil(const std::function<bool()> &condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Waits (off the serving thread) until condition holds, giving up after two minutes.
void pollUntil(const std::function<bool()> &condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Holds the engine's first recognition until released: a request's work is under way, and
// stays there while the test acts.
class FirstRecognitionHeld {
public:
    explicit FirstRecognitionHeld(FakeEngine &engine) : released_(release_.get_future().share())
    {
        engine.duringRecognition = [this] {
            if (!once_.exchange(false))
                return;
            inside_.set_value();
            released_.wait_for(std::chrono::minutes(2));  // only ends a wait that would never end
        };
        entered_ = inside_.get_future().share();
    }
    bool inside() const { return entered_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    void waitInside() const { entered_.wait(); }
    void release() { release_.set_value(); }

private:
    std::promise<void> inside_, release_;
    std::shared_future<void> entered_, released_;
    std::atomic<bool> once_{true};
};

QList<QJsonObject> ndjsonOf(const QByteArray &bytes)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : bytes.split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

// Each page's size in points as pdfinfo reads it, "612 x 792" and so on.
QStringList pdfPageSizes(const QByteArray &pdf)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("sizes.pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    file.close();
    QProcess info;
    info.start("pdfinfo", {"-f", "1", "-l", "1000", file.fileName()});
    info.waitForFinished(120000);
    QStringList sizes;
    auto it = QRegularExpression("Page\\s+\\d+ size:\\s+([0-9.]+ x [0-9.]+) pts")
                  .globalMatch(QString::fromUtf8(info.readAllStandardOutput()));
    while (it.hasNext())
        sizes << it.next().captured(1);
    return sizes;
}

// A PNG of pseudo-random pixels: nothing in it compresses, so a searchable PDF of it is about
// as large as its pixels.
QByteArray noisePng(int width, int height)
{
    QImage noise(width, height, QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xff000000u | (state & 0xffffffu);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    return png;
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataHome.isValid());
        ASSERT_TRUE(tempHome.isValid());
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        qputenv("TMPDIR", tempHome.path().toUtf8());
        startServer(QString());
    }
    void TearDown() override { server.reset(); }

    // The fixture's engine, shared without ownership: it outlives every server of the test.
    std::shared_ptr<EngineHolder> lentEngine()
    {
        return std::shared_ptr<EngineHolder>(std::shared_ptr<EngineHolder>(), &engine);
    }

    void startServer(const QString &key)
    {
        server.reset();
        server = std::make_unique<OcrHttpServer>(0, lentEngine());
        server->setApiKey(key);
        ASSERT_TRUE(server->start());
        port = server->port();
        ASSERT_NE(port, 0);
    }

    template <class F>
    auto serve(F &&fn)
    {
        return whileServing(std::forward<F>(fn));
    }

    QByteArray hostHeader() const { return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"; }

    void writeHistory(const QByteArray &bytes)
    {
        QDir().mkpath(dataHome.path() + "/Karvo/history");
        QFile f(dataHome.path() + "/Karvo/history/history.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dataHome;
    QTemporaryDir tempHome;
    FakeEngine engine;
    std::unique_ptr<OcrHttpServer> server;
    quint16 port = 0;
};

void expectCorsLines(const HttpResponse &r)
{
    EXPECT_TRUE(r.headerLines.contains("Access-Control-Allow-Origin: *")) << r.raw.left(400).constData();
    EXPECT_TRUE(r.headerLines.contains("Access-Control-Allow-Methods: GET, POST, OPTIONS"));
    EXPECT_TRUE(r.headerLines.contains("Access-Control-Allow-Headers: Content-Type, X-Api-Key"));
    EXPECT_TRUE(r.headerLines.contains("Access-Control-Max-Age: 86400"));
    EXPECT_TRUE(r.headerLines.contains("Connection: close"));
}

TEST_F(HttpServerTest, ListensOnLoopbackOnlyWithoutKey)
{
    EXPECT_FALSE(server->listensOnAllInterfaces());
    startServer("k");
    EXPECT_TRUE(server->listensOnAllInterfaces());
}

TEST_F(HttpServerTest, PortOfAServerThatCouldNotListenIsTheConstructorPort)
{
    OcrHttpServer second(port, lentEngine());
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.port(), port);
}

TEST_F(HttpServerTest, RouteTableStatusesAndCorsLines)
{
    struct Case {
        QByteArray request;
        int status;
        QByteArray contentType;
    };
    const QByteArray h = hostHeader();
    const QList<Case> cases = {
        {"OPTIONS /anything HTTP/1.1\r\n" + h + "\r\n", 204, "text/plain; charset=utf-8"},
        {"GET /ocr HTTP/1.1\r\n" + h + "\r\n", 404, kJson},
        {"POST / HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", 404, kJson},
        {"post /ocr-raw HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", 404, kJson},
        {"GET /history/ HTTP/1.1\r\n" + h + "\r\n", 404, kJson},
        {"POST /ocr-raw HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", 200, kJson},
        {"GET / HTTP/1.1\r\n" + h + "\r\n", 200, "text/html; charset=utf-8"},
        // No request line: nothing to route. An empty request, a word, the start of a TLS
        // greeting (its header would never end: it is told from its first byte).
        {"garbage\r\n\r\n", 400, kJson},
        {"\r\n\r\n", 400, kJson},
        {QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400, kJson},
    };
    for (const Case &c : cases) {
        const HttpResponse r = serve([&] { return exchange(port, c.request); });
        EXPECT_EQ(r.status, c.status) << c.request.constData();
        EXPECT_EQ(r.headers.value("content-type"), c.contentType) << c.request.constData();
        EXPECT_EQ(r.headers.value("content-length").toInt(), r.body.size());
        expectCorsLines(r);
        if (c.status == 404) {
            EXPECT_EQ(
                r.body,
                QByteArray(
                    R"({"code":1,"msg":"not found, use GET / or POST /ocr, /ocr-raw, /ocr-pdf, /screenshot, /tiptrace"})"));
        }
    }
}

TEST_F(HttpServerTest, WebPageIsTheSameBytesEveryTime)
{
    const HttpResponse a = serve([&] { return httpGet(port, "/"); });
    const HttpResponse b = serve([&] { return httpGet(port, "/?x=1"); });
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, webPageHtml());
    EXPECT_EQ(a.body, b.body);
    EXPECT_TRUE(a.body.contains("Karvo"));
}

TEST_F(HttpServerTest, RawImageResultForms)
{
    const QByteArray png = pngImage(40, 20);
    const HttpResponse text = serve([&] { return httpPost(port, "/ocr-raw", png); });
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, QByteArray(R"({"code":0,"text":"fake 40x20\n","blockCount":1})"));

    const HttpResponse coords = serve([&] { return httpPost(port, "/ocr-raw?mode=COORDS", png); });
    const QJsonObject c = jsonOf(coords.body);
    EXPECT_EQ(c.value("blocks").toArray().size(), 1);
    EXPECT_EQ(c.value("blocks").toArray().at(0).toObject().value("box").toArray().size(), 8);

    const HttpResponse withLayout = serve([&] { return httpPost(port, "/ocr-raw?layout=TRUE", png); });
    EXPECT_TRUE(jsonOf(withLayout.body).contains("blocks"));
    const HttpResponse notLayout = serve([&] { return httpPost(port, "/ocr-raw?layout=yes", png); });
    EXPECT_FALSE(jsonOf(notLayout.body).contains("blocks"));

    // Bare "pdf" is a key with an empty value: not on.
    const HttpResponse barePdf = serve([&] { return httpPost(port, "/ocr-raw?pdf", png); });
    EXPECT_FALSE(jsonOf(barePdf.body).contains("pdf"));
    const HttpResponse pdf = serve([&] { return httpPost(port, "/ocr-raw?pdf=on", png); });
    const QByteArray decoded = QByteArray::fromBase64(jsonOf(pdf.body).value("pdf").toString().toLatin1());
    EXPECT_TRUE(decoded.startsWith("%PDF")) << pdf.body.left(200).constData();
}

TEST_F(HttpServerTest, RawImageFailuresAreDocumentsWithStatus200)
{
    for (const QByteArray &body : {QByteArray(), QByteArray("hello, not an image")}) {
        const HttpResponse r = serve([&] { return httpPost(port, "/ocr-raw", body); });
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"cannot decode image"})"));
    }
    // A small BMP whose header claims 10000 x 10000 pixels is refused before decoding.
    QByteArray huge;
    {
        QImage tiny(8, 8, QImage::Format_RGB32);
        tiny.fill(Qt::white);
        QBuffer buffer(&huge);
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "BMP");
    }
    huge.replace(18, 8, QByteArray::fromHex("1027000010270000"));
    const HttpResponse r = serve([&] { return httpPost(port, "/ocr-raw", huge); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(jsonOf(r.body).value("code").toInt(), 1);
    EXPECT_TRUE(jsonOf(r.body).value("msg").toString().startsWith("image too large"));
    // A JPEG whose one scan stands 2000 times over (a web page's post of a few megabytes of
    // them would hold the engine for an hour) is refused before decoding, with the reason.
    const QByteArray scans = repeatedscan::flatJpegWithRepeatedScan(256, 256, 2000);
    const HttpResponse bomb = serve([&] { return httpPost(port, "/ocr-raw", scans); });
    EXPECT_EQ(bomb.body, QByteArray(R"x({"code":1,"msg":"JPEG with too many scans (more than 1000 for its size)"})x"));
    const HttpResponse upload = serve([&] {
        return httpPost(port, "/ocr", multipartBody({{"scans.jpg", scans}}), multipartType());
    });
    EXPECT_EQ(upload.body,
              QByteArray(
                  R"x({"file":"scans.jpg","code":1,"msg":"JPEG with too many scans (more than 1000 for its size)"})x"));
    // A PDF holding it is refused as a whole, before any page is drawn.
    const HttpResponse document = serve([&] {
        return httpPost(port, "/ocr", multipartBody({{"scans.pdf", jpegPagesPdf(scans, 256, 256, {false, true})}}),
                        multipartType());
    });
    EXPECT_EQ(document.status, 200);
    EXPECT_TRUE(document.body.contains(R"x("msg":"JPEG with too many scans (more than 1000 for its size)")x"))
        << document.body.constData();
    EXPECT_EQ(engine.calls.load(), 0);
}

TEST_F(HttpServerTest, TransparentImageIsRecognisedOnWhite)
{
    QImage image(30, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);  // transparent black: blank only once flattened onto white
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const HttpResponse r = serve([&] { return httpPost(port, "/ocr-raw?mode=coords", png); });
    EXPECT_EQ(r.body, QByteArray(R"({"code":0,"text":"","blockCount":0,"blocks":[]})"));
}

// A drawing that names a file of this machine: no route may read it, or any web page could
// post one and read the text of the user's pictures. One names a FIFO, which would hold the
// decoder (and with it the engine) until someone writes to it.
TEST_F(HttpServerTest, UploadsNeverReadLocalFiles)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath("secret.png");
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngImage(40, 20));
    }
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto drawing = [](const QString &path) {
        return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='40' "
               "height='20'><image xlink:href='" +
               path.toUtf8() + "' width='40' height='20'/></svg>";
    };
    for (const QString &path : {secret, fifo}) {
        const QByteArray svg = drawing(path);
        const HttpResponse raw = serve([&] { return httpPost(port, "/ocr-raw", svg, "text/plain", {}, 10000); });
        EXPECT_EQ(raw.status, 200) << path.toStdString();
        EXPECT_EQ(raw.body, QByteArray(R"({"code":1,"msg":"cannot decode image"})")) << path.toStdString();
        const HttpResponse upload = serve([&] {
            return httpPost(port, "/ocr", multipartBody({{"drawing.svg", svg}}), multipartType(), {}, 10000);
        });
        EXPECT_EQ(upload.body, QByteArray(R"({"file":"drawing.svg","code":1,"msg":"cannot decode image"})"))
            << path.toStdString();
    }
    EXPECT_EQ(engine.calls.load(), 0);
    // The engine is free for the next picture.
    EXPECT_EQ(serve([&] { return httpPost(port, "/ocr-raw", pngImage(10, 10), "image/png", {}, 10000); }).status, 200);
    // A decoder that did open the FIFO is let go.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
}

TEST_F(HttpServerTest, ApiKeyRules)
{
    startServer("s3cret");
    const QByteArray png = pngImage(10, 10);
    struct Case {
        QByteArray target;
        QByteArray headers;
        int status;
    };
    const QList<Case> cases = {
        {"/ocr-raw", "", 401},
        {"/ocr-raw", "X-API-KEY: s3cret\r\n", 200},
        {"/ocr-raw", "X-Api-Key: S3CRET\r\n", 401},
        {"/ocr-raw?token=s3cret", "X-Api-Key: wrong\r\n", 401},
        {"/ocr-raw?token=s3cret", "X-Api-Key:   \r\n", 200},
        {"/ocr-raw?token=s3cret", "", 200},
        {"/ocr-raw?token=s3cre", "", 401},
        {"/nowhere", "", 401},
    };
    for (const Case &c : cases) {
        const HttpResponse r = serve([&] { return httpPost(port, c.target, png, "image/png", c.headers); });
        EXPECT_EQ(r.status, c.status) << c.target.constData() << " " << c.headers.constData();
        if (c.status == 401) {
            EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"invalid api key"})"));
        }
    }
    EXPECT_EQ(serve([&] { return httpGet(port, "/"); }).status, 200);
    EXPECT_EQ(serve([&] { return exchange(port, "OPTIONS /ocr HTTP/1.1\r\n\r\n"); }).status, 204);
    EXPECT_EQ(serve([&] { return exchange(port, "post /ocr HTTP/1.1\r\nContent-Length: 0\r\n\r\n"); }).status, 401);
}

TEST_F(HttpServerTest, MultipartUploads)
{
    const QByteArray a = pngImage(40, 20), b = pngImage(50, 25);
    // One image: one document without a trailing newline.
    HttpResponse r = serve([&] { return httpPost(port, "/ocr", multipartBody({{"a.png", a}}), multipartType()); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), kJson);
    EXPECT_EQ(r.body, QByteArray(R"({"file":"a.png","code":0,"text":"fake 40x20\n","blockCount":1})"));

    // Two images: two lines in upload order, each ending in a newline.
    r = serve([&] { return httpPost(port, "/ocr", multipartBody({{"a.png", a}, {"b.png", b}}), multipartType()); });
    EXPECT_EQ(r.headers.value("content-type"), kNdjson);
    EXPECT_EQ(r.body.count('\n'), 2);
    EXPECT_TRUE(r.body.endsWith("}\n"));
    const auto lines = ndjsonOf(r.body);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value("file").toString(), "a.png");
    EXPECT_EQ(lines[1].value("file").toString(), "b.png");

    // A plain field counts as well, named by its place: a picture sent as a field's value
    // (curl -F "image=<a.png") is recognised, and text is a picture that cannot be read.
    r = serve([&] { return httpPost(port, "/ocr", multipartBody({{"", a}}), multipartType()); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"file":"file1","code":0,"text":"fake 40x20\n","blockCount":1})"));
    r = serve([&] {
        return httpPost(port, "/ocr", multipartBody({{"b.png", b}, {"", "just text"}}), multipartType());
    });
    EXPECT_EQ(r.body, QByteArray("{\"file\":\"b.png\",\"code\":0,\"text\":\"fake 50x25\\n\",\"blockCount\":1}\n"
                                 "{\"file\":\"file2\",\"code\":1,\"msg\":\"cannot decode image\"}\n"));
    // Quoted boundary.
    r = serve([&] {
        return httpPost(port, "/ocr", multipartBody({{"q.png", a}}, "q-b"), "multipart/form-data; boundary=\"q-b\"");
    });
    EXPECT_EQ(jsonOf(r.body).value("file").toString(), "q.png");

    // No parts.
    r = serve([&] { return httpPost(port, "/ocr", "nothing", "text/plain"); });
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray(R"x({"code":1,"msg":"no image in multipart data (field name must be 'file')"})x"));
    r = serve([&] { return httpPost(port, "/ocr-batch", "nothing", "text/plain"); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), kNdjson);
    EXPECT_EQ(r.body, QByteArray("{\"code\":1,\"msg\":\"no image in multipart data\"}\n"));

    // A batch of one is still NDJSON.
    r = serve([&] { return httpPost(port, "/ocr-batch", multipartBody({{"a.png", a}}), multipartType()); });
    EXPECT_EQ(r.headers.value("content-type"), kNdjson);
    EXPECT_TRUE(r.body.endsWith("}\n"));

    // File names come back as sent, only escaped for JSON: markup, and a browser's path with
    // its backslashes.
    for (const QByteArray &name : {QByteArray("<b>x.png"), QByteArray("C:\\fakepath\\a.png")}) {
        r = serve([&] { return httpPost(port, "/ocr", multipartBody({{name, a}}), multipartType()); });
        EXPECT_EQ(jsonOf(r.body).value("file").toString(), QString::fromUtf8(name)) << r.body.constData();
    }
}

// Uploads as browsers and HTTP libraries send them.
TEST_F(HttpServerTest, MultipartAsClientsWriteIt)
{
    const QByteArray png = pngImage(40, 20);
    const QByteArray filePart = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                                "Content-Type: image/png\r\n\r\n" +
                                png + "\r\n";
    // Parameters in any order and letter case.
    for (const QByteArray type : {"multipart/form-data; boundary=B; charset=utf-8", "multipart/form-data; Boundary=B",
                                  "multipart/form-data; charset=UTF-8; boundary=\"B\""}) {
        const HttpResponse r = serve([&] { return httpPost(port, "/ocr", filePart + "--B--\r\n", type); });
        EXPECT_EQ(r.status, 200) << type.constData();
        EXPECT_EQ(r.body, QByteArray(R"({"file":"a.png","code":0,"text":"fake 40x20\n","blockCount":1})"))
            << type.constData();
    }
    const QByteArray type = "multipart/form-data; boundary=B";

    HttpResponse r;
    // A PDF named only by filename*= is read as a PDF, under its name.
    const QByteArray pdfPart =
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename*=UTF-8''%E5%9B%BE.pdf\r\n"
        "Content-Type: application/pdf\r\n\r\n" +
        letterPdf(1) + "\r\n--B--\r\n";
    r = serve([&] { return httpPost(port, "/ocr?pdfDpi=72", pdfPart, type); });
    EXPECT_EQ(jsonOf(r.body).value("file").toString(), QString::fromUtf8("图.pdf"));
    EXPECT_EQ(jsonOf(r.body).value("text").toString(), "fake 612x792\n") << r.body.constData();

    // A name that is not UTF-8 (Latin-1 "café") still makes a JSON document: the byte that is
    // no UTF-8 reads U+FFFD.
    const QByteArray latin1 = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"caf\xe9.png\"\r\n\r\n" +
                              png + "\r\n--B--\r\n";
    r = serve([&] { return httpPost(port, "/ocr", latin1, type); });
    EXPECT_EQ(jsonOf(r.body).value("file").toString(), QString::fromUtf8("caf\xef\xbf\xbd.png")) << r.body.constData();
}

// Every part of an upload is a file, named by its place when it has no file name of its own,
// an empty field too (curl -F note=); a file name comes back whole, whatever bytes it holds.
TEST_F(HttpServerTest, UploadPartsAreNamedByTheirPlaceAndFileNamesKeptWhole)
{
    const QByteArray png = pngImage(40, 20);
    const auto field = [](const QByteArray &name, const QByteArray &value) {
        return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const auto file = [](const QByteArray &name, const QByteArray &data) {
        return "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
               "\"\r\nContent-Type: image/png\r\n\r\n" + data + "\r\n";
    };
    const QByteArray cannotDecode = R"(","code":1,"msg":"cannot decode image"})";
    const QByteArray fake = R"(","code":0,"text":"fake 40x20\n","blockCount":1})";
    struct Case {
        const char *what;
        QByteArray body;
        QByteArray reply;
        QByteArray contentType;
    };
    const QList<Case> cases = {
        {"an empty field alone", field("note", ""), "{\"file\":\"file1" + cannotDecode, kJson},
        {"an empty field, then text", field("a", "") + field("b", "hello"),
         "{\"file\":\"file1" + cannotDecode + "\n{\"file\":\"file2" + cannotDecode + "\n", kNdjson},
        {"an empty field beside a picture", field("lang", "") + file("a.png", png),
         "{\"file\":\"file1" + cannotDecode + "\n{\"file\":\"a.png" + fake + "\n", kNdjson},
        {"a picture as a field's value after an empty field", field("a", "") + field("b", png),
         "{\"file\":\"file1" + cannotDecode + "\n{\"file\":\"file2" + fake + "\n", kNdjson},
        {"a zero byte in the name", file(QByteArray("a\0b.png", 7), png), "{\"file\":\"a\\u0000b.png" + fake, kJson},
        {"a zero byte before .pdf", file(QByteArray("a.png\0.pdf", 10), png),
         "{\"file\":\"a.png\\u0000.pdf\",\"code\":1,\"msg\":\"cannot load PDF\"}", kJson},
        {"control bytes in the name", file("tab\tbell\x07.png", png), "{\"file\":\"tab\\tbell\\u0007.png" + fake,
         kJson},
    };
    for (const Case &c : cases) {
        const HttpResponse r =
            serve([&] { return httpPost(port, "/ocr", c.body + "--B--\r\n", "multipart/form-data; boundary=B"); });
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(r.headers.value("content-type"), c.contentType) << c.what;
        EXPECT_EQ(r.body, c.reply) << c.what;
    }
}

// A reply to HEAD is its head alone, whatever the status: a client reads no body after it.
TEST_F(HttpServerTest, HeadRepliesCarryNoBody)
{
    for (const QByteArray target : {"/", "/ocr", "/nowhere", "/history"}) {
        const HttpResponse r =
            serve([&] { return exchange(port, "HEAD " + target + " HTTP/1.1\r\n" + hostHeader() + "\r\n"); });
        EXPECT_NE(r.status, 0) << target.constData();
        EXPECT_TRUE(r.raw.endsWith("\r\n\r\n")) << r.raw.constData();
        EXPECT_TRUE(r.body.isEmpty()) << target.constData();
    }
}

TEST_F(HttpServerTest, TooManyPartsAreRefused)
{
    QList<UploadPart> parts;
    for (int i = 0; i < 65; ++i)
        parts.append(UploadPart{"p.png", "x"});
    for (const char *route : {"/ocr", "/ocr-batch", "/ocr-pdf"}) {
        const HttpResponse r = serve([&] { return httpPost(port, route, multipartBody(parts), multipartType()); });
        EXPECT_EQ(r.status, 413) << route;
    }
    parts.removeLast();
    const HttpResponse ok = serve([&] { return httpPost(port, "/ocr-batch", multipartBody(parts), multipartType()); });
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body.count('\n'), 64);
}

TEST_F(HttpServerTest, PdfUploads)
{
    // One page: one document named after the upload, without page suffix.
    HttpResponse r = serve([&] {
        return httpPost(port, "/ocr", multipartBody({{"one.PDF", letterPdf(1)}}), multipartType());
    });
    EXPECT_EQ(r.headers.value("content-type"), kJson);
    EXPECT_EQ(jsonOf(r.body).value("file").toString(), "one.PDF");
    EXPECT_EQ(jsonOf(r.body).value("text").toString(), "fake 1275x1650\n");  // 150 dpi

    // Three pages at 72 dpi with the searchable PDF: three page lines and a summary line.
    r = serve([&] {
        return httpPost(port, "/ocr?pdf=1&pdfDpi=10", multipartBody({{"scan.pdf", letterPdf(3)}}), multipartType());
    });
    EXPECT_EQ(r.headers.value("content-type"), kNdjson);
    const auto lines = ndjsonOf(r.body);
    ASSERT_EQ(lines.size(), 4) << r.body.left(500).constData();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].value("file").toString(), QString("scan.pdf_page%1").arg(i + 1));
        EXPECT_EQ(lines[i].value("text").toString(), "fake 612x792\n");
    }
    EXPECT_EQ(lines[3].keys(), (QStringList{"code", "pdf", "pdfPages"}));
    EXPECT_EQ(lines[3].value("pdfPages").toInt(), 3);
    EXPECT_TRUE(r.body.split('\n').at(3).startsWith("{\"code\":0,\"pdfPages\":3,\"pdf\":\""));
    EXPECT_TRUE(QByteArray::fromBase64(lines[3].value("pdf").toString().toLatin1()).startsWith("%PDF"));
    EXPECT_EQ(pdfPageSizes(QByteArray::fromBase64(lines[3].value("pdf").toString().toLatin1())),
              (QStringList{"612 x 792", "612 x 792", "612 x 792"}));

    // Rendered at 150 dpi, the page of the searchable PDF keeps the upload's page size.
    r = serve([&] {
        return httpPost(port, "/ocr?pdf=1", multipartBody({{"one.pdf", letterPdf(1)}}), multipartType());
    });
    EXPECT_EQ(pdfPageSizes(QByteArray::fromBase64(jsonOf(r.body).value("pdf").toString().toLatin1())),
              QStringList{"612 x 792"});

    // Not a PDF: the error line, and no temporary file is left behind.
    r = serve([&] { return httpPost(port, "/ocr", multipartBody({{"x.pdf", "not a pdf"}}), multipartType()); });
    EXPECT_EQ(r.body, QByteArray(R"({"file":"x.pdf","code":1,"msg":"cannot load PDF"})"));
    EXPECT_TRUE(QDir(tempHome.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // More pages than the service renders for one request.
    r = serve([&] {
        return httpPost(port, "/ocr", multipartBody({{"big.pdf", bareLetterPdf(501)}}), multipartType());
    });
    EXPECT_EQ(r.body, QByteArray(R"x({"file":"big.pdf","code":1,"msg":"too many pages in one request (limit 500)"})x"));
    EXPECT_TRUE(QDir(tempHome.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // ".pdf.png" is an image name.
    r = serve([&] { return httpPost(port, "/ocr", multipartBody({{"x.pdf.png", "junk"}}), multipartType()); });
    EXPECT_EQ(jsonOf(r.body).value("msg").toString(), "cannot decode image");

    // In a batch a PDF's lines take its place among the images, with no empty lines.
    r = serve([&] {
        return httpPost(port, "/ocr-batch",
                        multipartBody({{"a.png", pngImage(9, 9)}, {"d.pdf", letterPdf(2)}, {"b.png", pngImage(8, 8)}}),
                        multipartType());
    });
    const auto batch = ndjsonOf(r.body);
    ASSERT_EQ(batch.size(), 4);
    EXPECT_FALSE(r.body.contains("\n\n"));
    EXPECT_EQ(batch[1].value("file").toString(), "d.pdf_page1");
    EXPECT_EQ(batch[3].value("file").toString(), "b.png");
}

TEST_F(HttpServerTest, SearchablePdfRoute)
{
    HttpResponse r = serve([&] {
        return httpPost(port, "/ocr-pdf?pdfDpi=72",
                        multipartBody({{"a.png", pngImage(200, 100)}, {"two.pdf", letterPdf(2)}}), multipartType());
    });
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), QByteArray("application/pdf"));
    EXPECT_TRUE(r.body.startsWith("%PDF"));
    // An independent reader counts the pages; the PDF pages came at 150 dpi whatever pdfDpi said.
    QTemporaryDir dir;
    QFile out(dir.path() + "/out.pdf");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(r.body);
    out.close();
    QProcess info;
    info.start("pdfinfo", {out.fileName()});
    ASSERT_TRUE(info.waitForFinished(120000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+3"))) << text.toStdString();
    QProcess pdftotext;
    pdftotext.start("pdftotext", {out.fileName(), "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(120000));
    const QString layer = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(layer.contains("fake 200x100")) << layer.toStdString();
    EXPECT_TRUE(layer.contains("fake 1275x1650")) << layer.toStdString();
    // The picture is one point per pixel, the PDF's pages keep their size.
    EXPECT_EQ(pdfPageSizes(r.body), (QStringList{"200 x 100", "612 x 792", "612 x 792"}));

    r = serve([&] { return httpPost(port, "/ocr-pdf", multipartBody({{"bad.png", "junk"}}), multipartType()); });
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"failed to recognize any image"})"));
    r = serve([&] { return httpPost(port, "/ocr-pdf", "", "text/plain"); });
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"no image in multipart data"})"));
}

// "/ocr-pdf" answers with a PDF: the parts (and pages) it could not read are named in its
// header, each with why, in ASCII whatever the names hold.
TEST_F(HttpServerTest, SearchablePdfRouteNamesWhatItCouldNotRead)
{
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPEG"));
    const auto unread = [](const HttpResponse &r) {
        QJsonParseError e{};
        const QJsonArray parts = QJsonDocument::fromJson(r.headers.value("x-unread-parts"), &e).array();
        EXPECT_EQ(e.error, QJsonParseError::NoError) << r.headers.value("x-unread-parts").constData();
        QStringList out;
        for (const QJsonValue &v : parts) {
            const QJsonObject o = v.toObject();
            out << o.value("file").toString() +
                       (o.contains("page") ? "#" + QString::number(o.value("page").toInt()) : "") + "|" +
                       o.value("msg").toString();
        }
        return out;
    };

    HttpResponse r = serve([&] {
        return httpPost(port, "/ocr-pdf",
                        multipartBody({{"bad.png", "junk"},
                                       {"a.png", pngImage(200, 100)},
                                       {"broken.pdf", "%PDF-1.4 not a document"},
                                       {"图 1.png", "junk"},
                                       {"cut.jpg", jpeg.left(jpeg.size() / 2)}}),
                        multipartType());
    });
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(pdfPageSizes(r.body), QStringList{"200 x 100"});
    EXPECT_EQ(unread(r),
              (QStringList{"bad.png|cannot decode image", "broken.pdf|cannot load PDF",
                           QString::fromUtf8("图 1.png|cannot decode image"), "cut.jpg|cannot decode image"}));
    for (char c : r.headers.value("x-unread-parts"))
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    EXPECT_EQ(r.headers.value("access-control-expose-headers"), QByteArray("X-Unread-Parts"));

    // Nothing read at all: the failure says why for each part, too.
    r = serve([&] { return httpPost(port, "/ocr-pdf", multipartBody({{"bad.png", "junk"}}), multipartType()); });
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(unread(r), QStringList{"bad.png|cannot decode image"});
    // Everything read: no such header.
    r = serve([&] {
        return httpPost(port, "/ocr-pdf", multipartBody({{"a.png", pngImage(20, 10)}}), multipartType());
    });
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.headers.contains("x-unread-parts"));
}

TEST_F(HttpServerTest, HistoryRoutes)
{
    // Missing file.
    HttpResponse r = serve([&] { return httpGet(port, "/history"); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("[]"));
    EXPECT_FALSE(r.headers.contains("access-control-allow-origin"));
    r = serve([&] { return httpGet(port, "/history-download"); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
    EXPECT_TRUE(r.body.isEmpty());

    const QByteArray file = R"([
    {
        "content": "第一行\nsecond",
        "favorite": false,
        "image": "",
        "preview": "第一行",
        "text": "",
        "time": "2026-01-02 03:04:05"
    },
    {
        "content": "",
        "favorite": true,
        "image": "",
        "preview": "from preview",
        "text": "",
        "time": "2026-01-01 00:00:00"
    },
    {
        "content": "  \n ",
        "favorite": false,
        "image": "",
        "preview": "",
        "text": "",
        "time": "2025-12-31 23:59:59"
    }
]
)";
    writeHistory(file);
    r = serve([&] { return httpGet(port, "/history"); });
    EXPECT_EQ(r.body, file);
    EXPECT_EQ(r.headers.value("content-type"), kJson);
    r = serve([&] { return httpGet(port, "/history-download"); });
    EXPECT_EQ(QString::fromUtf8(r.body),
              QString::fromUtf8(
                  "[2026-01-02 03:04:05]\n第一行\nsecond\n\n----------------\n\n[2026-01-01 00:00:00]\nfrom preview"));

    // A file that is no JSON array is answered as an error that says so, never passed on
    // as if it were the history.
    for (const QByteArray &bytes : {QByteArray("{\"not\":\"an array\"}"), QByteArray("[{\"content\": \"cut off")}) {
        writeHistory(bytes);
        for (const char *route : {"/history", "/history-download"}) {
            r = serve([&] { return httpGet(port, route); });
            EXPECT_EQ(r.status, 500) << route << " " << bytes.constData();
            EXPECT_EQ(r.headers.value("content-type"), kJson);
            EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"history.json is not a JSON array"})"));
        }
    }
}

// Each version of the history is read once and then served from the file; a history rewritten
// in place, to the same size, is a new version all the same.
TEST_F(HttpServerTest, EveryVersionOfTheHistoryIsServedAsItIs)
{
    const QByteArray first = R"([{"content":"alpha","time":"2026-01-01 00:00:00"}])";
    const QByteArray second = R"([{"content":"gamma","time":"2026-01-01 00:00:01"}])";
    ASSERT_EQ(first.size(), second.size());
    for (const QByteArray &version : {first, second, first}) {
        writeHistory(version);
        EXPECT_EQ(serve([&] { return httpGet(port, "/history"); }).body, version);
        const QByteArray text = serve([&] { return httpGet(port, "/history-download"); }).body;
        EXPECT_EQ(text, version == first ? QByteArray("[2026-01-01 00:00:00]\nalpha")
                                         : QByteArray("[2026-01-01 00:00:01]\ngamma"));
    }
    // Several downloads at once, each taken in small steps: each gets the whole text.
    writeHistory("[{\"content\":\"" + QByteArray(300000, 'x') + "\",\"time\":\"t\"}]");
    serve([&] {
        std::vector<std::unique_ptr<RawClient>> readers;
        for (int i = 0; i < 4; ++i) {
            readers.push_back(std::make_unique<RawClient>(port, 60000, 4096));
            readers.back()->send("GET /history-download HTTP/1.1\r\n" + hostHeader() + "\r\n");
        }
        for (auto &reader : readers)
            EXPECT_EQ(parseResponse(reader->readAll()).body, "[t]\n" + QByteArray(300000, 'x'));
        return 0;
    });
}

long residentKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Clients that ask for a large history and take nothing of it: their replies are sent from the
// file as they take them, not held in memory for each of them.
TEST_F(HttpServerTest, SlowHistoryReadersCostTheServiceNoMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory and shadow every byte: the resident size says nothing here";
#endif
    const int megabytes = 16;
    const int readers = 24;
    writeHistory("[\"" + QByteArray(megabytes * 1024 * 1024, 'x') + "\"]");
    // Read once before measuring: the one parse of a new version is not what is looked at.
    ASSERT_EQ(serve([&] { return httpGet(port, "/history"); }).body.size(), megabytes * 1024 * 1024 + 4);
    const long before = residentKb();
    std::vector<std::unique_ptr<RawClient>> slow;
    serve([&] {
        for (int i = 0; i < readers; ++i) {
            slow.push_back(std::make_unique<RawClient>(port, 60000, 4096));
            slow.back()->send("GET /history HTTP/1.1\r\n" + hostHeader() + "\r\n");
            // Its reply has begun: the server has made it.
            EXPECT_TRUE(slow.back()->readUntil("\r\n\r\n").startsWith("HTTP/1.1 200 OK")) << i;
        }
        return 0;
    });
    const long grown = residentKb() - before;
    EXPECT_LT(grown, 64 * 1024) << readers << " readers of " << megabytes << " MB: " << grown << " kB more";
    // And the service answers others meanwhile.
    EXPECT_EQ(serve([&] { return httpGet(port, "/"); }).status, 200);
}

TEST_F(HttpServerTest, HistoryThatIsNoRegularFileOrTooLargeIsRefusedWithoutWaiting)
{
    const QString path = dataHome.path() + "/Karvo/history/history.json";
    struct Case {
        const char *what;
        std::function<void()> make;
        QByteArray msg;
    };
    const QList<Case> cases = {
        // Opening a FIFO for reading waits for a writer that may never come.
        {"fifo", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         R"({"code":1,"msg":"history.json is not a regular file"})"},
        // Sparse: large on paper, nothing on disk.
        {"too large",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(64 * 1024 * 1024 + 1));
         },
         R"({"code":1,"msg":"history.json is larger than 64 MB"})"},
    };
    QDir().mkpath(QFileInfo(path).path());
    for (const Case &c : cases) {
        QFile::remove(path);
        c.make();
        for (const char *route : {"/history", "/history-download"}) {
            const HttpResponse r = serve([&] {
                const HttpResponse got = httpGet(port, route);
                // A service stuck in opening the FIFO is let go, so that the test can fail
                // instead of hanging.
                if (got.closedWithoutReply()) {
                    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                    if (writer >= 0)
                        ::close(writer);
                }
                return got;
            });
            EXPECT_EQ(r.status, 500) << c.what << " " << route;
            EXPECT_EQ(r.body, c.msg) << c.what << " " << route;
        }
    }
}

TEST_F(HttpServerTest, HistoryRefusesDriveByRequests)
{
    writeHistory("[]");
    const QByteArray p = QByteArray::number(port);
    struct Case {
        QByteArray headers;
        int status;
    };
    const QList<Case> cases = {
        {"Host: 127.0.0.1:" + p + "\r\n", 200},
        {"Host: localhost:" + p + "\r\n", 200},
        {"Host: LOCALHOST:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n", 200},
        {"Host: [::1]:" + p + "\r\n", 200},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n", 403},
        {"Host: 127.0.0.1:" + p + "\r\nOrigin: null\r\n", 403},
        {"Host: localhost:" + p + "\r\nOrigin: http://127.0.0.1:" + p + "\r\n", 403},
        {"Host: evil.example:" + p + "\r\n", 403},
        {"Host: 127.0.0.1:1\r\n", 403},
        {"Host: 127.0.0.1\r\n", 403},
        {"", 403},
    };
    for (const char *route : {"/history", "/history-download"}) {
        for (const Case &c : cases) {
            const HttpResponse r = serve(
                [&] { return exchange(port, QByteArray("GET ") + route + " HTTP/1.1\r\n" + c.headers + "\r\n"); });
            EXPECT_EQ(r.status, c.status) << route << " " << c.headers.constData();
            EXPECT_FALSE(r.headers.contains("access-control-allow-origin"));
            EXPECT_TRUE(r.headerLines.contains("Connection: close"));
        }
    }
    // A key, when set, is needed for the history too.
    startServer("k1");
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    EXPECT_EQ(serve([&] { return exchange(port, "GET /history HTTP/1.1\r\n" + host + "\r\n"); }).status, 401);
    EXPECT_EQ(serve([&] { return exchange(port, "GET /history?token=k1 HTTP/1.1\r\n" + host + "\r\n"); }).status, 200);
    EXPECT_EQ(serve([&] {
                  return exchange(port, "GET /history-download HTTP/1.1\r\n" + host + "X-Api-Key: k1\r\n\r\n");
              }).status,
              200);
}

// Recognitions that find the engine in use wait their turn, in the order they came, each
// answered with its own result. The line is bounded: past kMaxRequestsInLine a recognition is
// refused at once, 503 with Retry-After ("/tiptrace" in its own document, with 200 as for all
// its failures), and an upload that asks before sending its body is refused before it. A
// client that leaves while it waits leaves the line: its picture is never recognised.
TEST_F(HttpServerTest, RecognitionsWaitTheirTurnInABoundedLine)
{
    const QString picture = tempHome.path() + "/busy.png";
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngImage(60, 30));
    }
    FirstRecognitionHeld held(engine);
    constexpr int kLine = OcrHttpServer::kMaxRequestsInLine;
    const auto post = [&](int i) {
        auto client = std::make_unique<RawClient>(port);
        const QByteArray body = pngImage(10 + i, 10);
        client->send("POST /ocr-raw HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                     body);
        return client;
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    clients.push_back(post(0));
    ASSERT_TRUE(serveUntil([&] { return held.inside(); }));
    for (int i = 1; i < kLine; ++i)
        clients.push_back(post(i));
    ASSERT_TRUE(serveUntil([&] { return engine.waitingTurns() == kLine - 1; }));

    struct Case {
        QByteArray target;
        QByteArray body;
        int status;
        QByteArray reply;
    };
    const QList<Case> cases = {
        {"/ocr-raw", pngImage(10, 10), 503, R"({"code":1,"msg":"OCR engine busy, try again later"})"},
        {"/tiptrace", R"({"action":"list","image":")" + picture.toUtf8() + "\"}", 200,
         R"({"success":false,"data":"","message":"OCR engine busy, try again later"})"},
    };
    for (const Case &c : cases) {
        const HttpResponse r = serve([&] { return httpPost(port, c.target, c.body, "application/json"); });
        EXPECT_EQ(r.status, c.status) << c.target.constData();
        EXPECT_EQ(r.body, c.reply) << c.target.constData();
        EXPECT_EQ(r.headerLines.contains("Retry-After: 1"), c.status == 503) << c.target.constData();
        // A page of another origin may read the recognition's refusal, not the desktop's.
        EXPECT_EQ(r.headers.contains("access-control-allow-origin"), c.target == "/ocr-raw") << c.target.constData();
    }
    const QByteArray announced = serve([&] {
        RawClient asking(port);
        asking.send("POST /ocr HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 50000000\r\n\r\n");
        return asking.readAll();
    });
    EXPECT_TRUE(announced.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << announced.left(200).constData();

    // One that waits goes away: the line is shorter at once.
    clients[5].reset();
    ASSERT_TRUE(serveUntil([&] { return engine.waitingTurns() == kLine - 2; }));
    held.release();
    for (int i = 0; i < kLine; ++i) {
        if (!clients[i])
            continue;
        const HttpResponse r = serve([&] { return parseResponse(clients[i]->readAll()); });
        EXPECT_EQ(r.status, 200) << i;
        EXPECT_EQ(jsonOf(r.body).value("text").toString().trimmed(), QStringLiteral("fake %1x10").arg(10 + i)) << i;
    }
    EXPECT_EQ(engine.calls.load(), kLine - 1);
    // Room again: the next is served at once.
    EXPECT_EQ(serve([&] { return httpPost(port, "/tiptrace", cases[1].body, "application/json"); }).status, 200);
    EXPECT_EQ(engine.calls.load(), kLine);
}

// While one lives, every thread started in this process asks for a stack larger than any
// address space, so starting it fails as it does when a system runs out of threads.
class ThreadStartsFail {
public:
    ThreadStartsFail()
    {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 62);
        set_ = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadStartsFail()
    {
        if (set_)
            pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    bool set() const { return set_; }

private:
    pthread_attr_t saved_;
    bool set_ = false;
};

QStringList capturedWarnings;
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        capturedWarnings << message;
}

TEST_F(HttpServerTest, ARecognitionThatCannotGetAThreadIsAnswered503AndLogged)
{
    const QByteArray png = pngImage(10, 10);
    // The client's thread is started first; it sends once thread starts fail.
    std::promise<void> go;
    auto client = std::async(std::launch::async, [&, start = go.get_future()]() mutable {
        start.wait();
        return httpPost(port, "/ocr-raw", png);
    });
    HttpResponse r;
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    {
        ThreadStartsFail failing;
        ASSERT_TRUE(failing.set());
        EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "thread starts did not fail";
        go.set_value();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < giveUp)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    qInstallMessageHandler(previous);
    ASSERT_EQ(client.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "no answer";
    r = client.get();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"server out of resources, try again later"})"));
    expectCorsLines(r);
    EXPECT_EQ(engine.calls.load(), 0);
    EXPECT_FALSE(server->recognising());
    ASSERT_EQ(capturedWarnings.size(), 1) << capturedWarnings.join('\n').toStdString();
    EXPECT_TRUE(capturedWarnings.first().startsWith("[http] cannot start a recognition thread:"))
        << capturedWarnings.first().toStdString();
    // With threads to be had again the service recognises as before.
    EXPECT_EQ(serve([&] { return httpPost(port, "/ocr-raw", png); }).status, 200);
    EXPECT_EQ(engine.calls.load(), 1);
}

TEST_F(HttpServerTest, NoEngineMeansNotReady)
{
    server = std::make_unique<OcrHttpServer>(0, nullptr);
    ASSERT_TRUE(server->start());
    port = server->port();
    const HttpResponse r = serve([&] { return httpPost(port, "/ocr", "x"); });
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"OCR engine not ready"})"));
}

// ---- Byte-level behaviour of the connection handling ----

TEST_F(HttpServerTest, RequestSplitOverManyPacketsAndBareLineFeeds)
{
    const QByteArray png = pngImage(12, 6);
    const QByteArray request =
        "POST /ocr-raw HTTP/1.1\nContent-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" + png;
    const HttpResponse r = serve([&] {
        RawClient c(port);
        for (int i = 0; i < request.size(); i += 7) {
            c.send(request.mid(i, 7));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return parseResponse(c.readAll());
    });
    EXPECT_EQ(r.body, QByteArray(R"({"code":0,"text":"fake 12x6\n","blockCount":1})"));
}

TEST_F(HttpServerTest, RefusalsArriveBeforeTheBodyIsSent)
{
    struct Case {
        QByteArray header;
        int status;
    };
    const QList<Case> cases = {
        {"POST /ocr-raw HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", 413},
        {"POST /ocr-raw HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", 400},
        {"POST /ocr-raw HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"POST /ocr-raw HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        const HttpResponse r = serve([&] {
            RawClient client(port);
            client.send(c.header);
            // The client keeps sending body bytes after the refusal; the reply must survive.
            client.send(QByteArray(256 * 1024, 'x'));
            return parseResponse(client.readAll());
        });
        EXPECT_EQ(r.status, c.status) << c.header.constData();
        EXPECT_EQ(r.headers.value("content-type"), kJson);
        expectCorsLines(r);
    }
    EXPECT_EQ(engine.calls.load(), 0);
}

// Fields that a proxy in front and this service could read apart are refused: a blank before
// a field's colon (RFC 9112), and a second Host or Origin, which say who may read the history
// and drive the screen. Other repeated fields keep their last value, and blanks around a value
// are no concern.
TEST_F(HttpServerTest, HeadersAreReadStrictly)
{
    writeHistory("[]");
    const QByteArray here = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray png = pngImage(12, 6);
    const QByteArray length = QByteArray::number(png.size());
    struct Case {
        QByteArray request;
        int status;
        QByteArray message;  // of a 400
    };
    const QByteArray blank = "bad request: blank before a header field's colon";
    const QList<Case> cases = {
        {"POST /ocr-raw HTTP/1.1\r\nHost: " + here + "\r\nContent-Length : " + length + "\r\n\r\n" + png, 400, blank},
        {"POST /ocr-raw HTTP/1.1\r\nHost: " + here + "\r\nContent-Length\t: " + length + "\r\n\r\n" + png, 400, blank},
        {"POST /ocr-raw HTTP/1.1\r\nHost: " + here + "\r\n Content-Length: " + length + "\r\n\r\n" + png, 400, blank},
        {"GET /history HTTP/1.1\r\nHost: " + here + "\r\nX Forwarded: a\r\n\r\n", 400, blank},
        {"GET /history HTTP/1.1\r\nHost: evil.example\r\nHost: " + here + "\r\n\r\n", 400,
         "bad request: more than one Host header"},
        {"GET /history HTTP/1.1\r\nHost: " + here + "\r\nhost: " + here + "\r\n\r\n", 400,
         "bad request: more than one Host header"},
        {"GET /history-download HTTP/1.1\r\nHost: " + here + "\r\nOrigin: http://evil.example\r\nOrigin: http://" +
             here + "\r\n\r\n",
         400, "bad request: more than one Origin header"},
        {"POST /tiptrace HTTP/1.1\r\nHost: evil.example\r\nHost: " + here + "\r\nContent-Length: 2\r\n\r\n{}", 400,
         "bad request: more than one Host header"},
        // As they should be.
        {"POST /ocr-raw HTTP/1.1\r\nHost: " + here + "\r\nContent-Length:" + length + "\r\n\r\n" + png, 200, ""},
        {"POST /ocr-raw HTTP/1.1\r\nHost:" + here + "\r\nContent-Length: \t" + length + " \r\n\r\n" + png, 200, ""},
        {"GET /history HTTP/1.1\r\nHost: " + here + "\r\nAccept: a\r\nAccept: b\r\nOrigin: http://" + here + "\r\n\r\n",
         200, ""},
    };
    for (const Case &c : cases) {
        const HttpResponse r = serve([&] { return exchange(port, c.request); });
        EXPECT_EQ(r.status, c.status) << c.request.left(120).constData();
        if (c.status == 400) {
            EXPECT_EQ(r.body, "{\"code\":1,\"msg\":\"" + c.message + "\"}") << c.request.left(120).constData();
        }
    }
    EXPECT_EQ(engine.calls.load(), 2);
}

TEST_F(HttpServerTest, OversizedHeaderGets400)
{
    const HttpResponse r = serve([&] {
        RawClient c(port);
        c.send("GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a'));
        return parseResponse(c.readAll());
    });
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, QByteArray("header too large"));
}

TEST_F(HttpServerTest, ExpectContinueIsAnswered)
{
    const QByteArray png = pngImage(20, 10);
    const QByteArray first = serve([&] {
        RawClient c(port);
        c.send("POST /ocr-raw HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " + QByteArray::number(png.size()) +
               "\r\n\r\n");
        QByteArray interim = c.readUntil("\r\n\r\n");
        c.send(png);
        return interim + c.readAll();
    });
    EXPECT_TRUE(first.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << first.left(200).constData();
    EXPECT_TRUE(first.endsWith(R"({"code":0,"text":"fake 20x10\n","blockCount":1})"));
}

TEST_F(HttpServerTest, HalfClosedClientWithCompleteRequestIsAnswered)
{
    const HttpResponse r = serve([&] {
        RawClient c(port);
        c.send("GET / HTTP/1.1\r\n\r\n");
        c.shutdownWrite();
        return parseResponse(c.readAll());
    });
    EXPECT_EQ(r.status, 200);
}

TEST_F(HttpServerTest, ClientClosingMidRequestIsForgottenSilently)
{
    serve([&] {
        RawClient c(port);
        c.send("POST /ocr-raw HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
        c.close();
        return 0;
    });
    EXPECT_EQ(serve([&] { return httpGet(port, "/"); }).status, 200);
    EXPECT_EQ(engine.calls.load(), 0);
}

TEST_F(HttpServerTest, SlowClientsAreTimedOut)
{
    // These clients never send the rest, so the limits set here must trip; ended before the
    // defaults (10 s for the header, 60 s for the request) could, the answer is theirs.
    server->setTimeouts(300, 600, 400);
    const auto defaultHeaderLimit = std::chrono::seconds(10);
    // Never completes its header.
    QByteArray headerOnly = serve([&] {
        RawClient c(port);
        c.send("GET / HTTP/1.1\r\n");
        const auto start = std::chrono::steady_clock::now();
        QByteArray got = c.readAll();
        EXPECT_LT(std::chrono::steady_clock::now() - start, defaultHeaderLimit);
        return got;
    });
    EXPECT_EQ(parseResponse(headerOnly).status, 408);
    // Sends its header but only part of the body.
    QByteArray bodyPart = serve([&] {
        RawClient c(port);
        c.send("POST /ocr-raw HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        const auto start = std::chrono::steady_clock::now();
        QByteArray got = c.readAll();
        EXPECT_LT(std::chrono::steady_clock::now() - start, defaultHeaderLimit);
        return got;
    });
    EXPECT_EQ(parseResponse(bodyPart).status, 408);
}

// Connections accepted on the port and not yet closed: the server's side of them, as the
// kernel lists the descriptors of this process (the server runs in it).
int acceptedConnections(quint16 port)
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return -1;
    while (dirent *entry = readdir(fds)) {
        const int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == dirfd(fds))
            continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == port && getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0)
            ++count;
    }
    closedir(fds);
    return count;
}

// With little room for replies, and clients that hold pieces of their history replies without
// taking them, the others are answered at once: a reply made in memory that does not fit
// waits in a file, and every reader still gets its whole reply when it reads.
TEST_F(HttpServerTest, RepliesThatDoNotFitInMemoryWaitInFiles)
{
    server.reset();
    server = std::make_unique<OcrHttpServer>(0, lentEngine());
    server->setReplyMemoryLimit(3 * 64 * 1024);
    // The readers take nothing until the searchable PDF is answered, which on a busy machine
    // can take longer than the usual write stall: they must not be dropped for it.
    server->setTimeouts(60000, 60000, 600000);
    ASSERT_TRUE(server->start());
    port = server->port();
    // Larger than the kernel buffers a connection takes, so that each reader holds a piece.
    const QByteArray history = "[\"" + QByteArray(6 * 1024 * 1024, 'h') + "\"]";
    writeHistory(history);
    serve([&] {
        std::vector<std::unique_ptr<RawClient>> readers;
        for (int i = 0; i < 8; ++i) {
            readers.push_back(std::make_unique<RawClient>(port, 60000, 4096));
            readers.back()->send("GET /history HTTP/1.1\r\n" + hostHeader() + "\r\n");
        }
        EXPECT_EQ(httpGet(port, "/").status, 200);
        // A searchable PDF of a picture full of detail makes a reply of more than 64 KiB.
        const HttpResponse pdf = httpPost(port, "/ocr-raw?pdf=1", noisePng(400, 400));
        EXPECT_EQ(pdf.status, 200);
        EXPECT_GT(pdf.body.size(), 64 * 1024);
        EXPECT_TRUE(QByteArray::fromBase64(jsonOf(pdf.body).value("pdf").toString().toLatin1()).startsWith("%PDF"));
        for (auto &reader : readers)
            EXPECT_EQ(parseResponse(reader->readAll()).body, history);
        return 0;
    });
}

// A body that keeps coming, too slowly to ever end in reasonable time, is closed once it has
// had its grace: a byte now and then must not hold a place (and a share of the body budget)
// for hours.
TEST_F(HttpServerTest, ABodyThatTricklesIsClosed)
{
    server->setTimeouts(60000, 60000, 60000);
    server->setMinimumBodyRate(4096, 300);
    const HttpResponse r = serve([&] {
        RawClient c(port, 1000);
        c.send("POST /ocr-raw HTTP/1.1\r\nContent-Length: 100000\r\n\r\n");
        QByteArray got;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!got.contains("\r\n\r\n") && std::chrono::steady_clock::now() < giveUp) {
            c.send("x");
            got += c.readFor(20);
        }
        return parseResponse(got + c.readAll());
    });
    EXPECT_EQ(r.status, 408);
    EXPECT_EQ(r.body, QByteArray(R"x({"code":1,"msg":"request body too slow (less than 4 KiB/s)"})x"));
    EXPECT_EQ(engine.calls.load(), 0);
}

TEST_F(HttpServerTest, ClientThatStopsReadingIsClosed)
{
    // A reply far larger than the kernel's socket buffers, to a client that never reads.
    const int size = 32 * 1024 * 1024;
    writeHistory("[" + QByteArray(size - 2, ' ') + "]");
    // First no write limit at all: a service that waited for this client would never answer
    // another one.
    server->setTimeouts(60000, 60000, 600000);
    RawClient stalled(port);
    serve([&] {
        stalled.send("GET /history HTTP/1.1\r\n" + hostHeader() + "\r\n");
        EXPECT_EQ(httpGet(port, "/").status, 200);
        return 0;
    });
    // Then a short one: the server gives up on the client that takes nothing.
    server->setTimeouts(60000, 60000, 300);
    serve([&] {
        pollUntil([&] { return acceptedConnections(port) == 0; });
        EXPECT_EQ(acceptedConnections(port), 0);
        // Reading gets what the kernel had buffered, then the end of the connection, well
        // short of the whole reply.
        const QByteArray got = stalled.readAll();
        EXPECT_GT(got.size(), 0);
        EXPECT_LT(got.size(), size);
        return 0;
    });
}

TEST_F(HttpServerTest, IdleConnectionsDoNotBlockOthers)
{
    // The idle ones are never timed out here: a service that waited for any of them would
    // not answer the client at all.
    server->setTimeouts(600000, 600000, 600000);
    serve([&] {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 200; ++i) {
            idle.push_back(std::make_unique<RawClient>(port));
            if (i % 2)
                idle.back()->send("GET / HTT");
        }
        EXPECT_EQ(httpPost(port, "/ocr-raw", pngImage(10, 10)).status, 200);
        return 0;
    });
}

TEST_F(HttpServerTest, IdleSocketsGiveWayToANewClient)
{
    // Never timed out here: only giving way lets the new client in.
    server->setTimeouts(600000, 600000, 600000);
    serve([&] {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < OcrHttpServer::kMaxConnections + 20; ++i) {
            idle.push_back(std::make_unique<RawClient>(port, 60000));
            if (i % 3 == 0)
                idle.back()->send("GET / HTT");
        }
        RawClient fresh(port, 60000);
        fresh.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(parseResponse(fresh.readAll()).status, 200);
        // The first of those that sent nothing has been idle longest of all but perhaps the
        // very first: it made room. The latest ones are still there.
        EXPECT_TRUE(idle[1]->waitForClose());
        idle.back()->send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(parseResponse(idle.back()->readAll()).status, 200);
        return 0;
    });
}

// Uploads under way keep their places: when every place is taken by one, a new client waits
// in the kernel's queue until an upload ends, and none is cut short to make room for it.
// Replies that crawl past their grace, on the other hand, give way.
TEST_F(HttpServerTest, WhenEveryPlaceIsTakenOnlyAConnectionWithoutProgressGivesWay)
{
    server->setTimeouts(600000, 600000, 600000);
    server->setMinimumBodyRate(0, 600000);
    serve([&] {
        // Every place taken by an upload under way (its header read, its body coming).
        std::vector<std::unique_ptr<RawClient>> busy;
        for (int i = 0; i < OcrHttpServer::kMaxConnections; ++i) {
            busy.push_back(std::make_unique<RawClient>(port, 60000));
            busy.back()->send("POST /ocr-raw HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
            EXPECT_TRUE(busy.back()->readUntil("\r\n\r\n").startsWith("HTTP/1.1 100 Continue")) << i;
            busy.back()->send("abc");
        }
        RawClient fresh(port, 60000);
        fresh.send("GET / HTTP/1.1\r\n\r\n");
        // One upload ends: its place is the new client's.
        busy.back()->send("defghij");
        EXPECT_EQ(parseResponse(busy.back()->readAll()).status, 200);
        EXPECT_EQ(parseResponse(fresh.readAll()).status, 200);
        // The first upload, longest without a byte, was never pushed out.
        busy.front()->send("defghij");
        EXPECT_EQ(parseResponse(busy.front()->readAll()).status, 200);
        return 0;
    });

    // Replies nobody takes, past their grace: the slowest gives way to a new client.
    server->setMinimumBodyRate(4096, 200);
    writeHistory("[\"" + QByteArray(1024 * 1024, 'h') + "\"]");
    serve([&] {
        // The uploads' places are free again.
        pollUntil([&] { return acceptedConnections(port) == 0; });
        std::vector<std::unique_ptr<RawClient>> stalled;
        for (int i = 0; i < OcrHttpServer::kMaxConnections; ++i) {
            stalled.push_back(std::make_unique<RawClient>(port, 60000, 4096));
            stalled.back()->send("GET /history HTTP/1.1\r\n" + hostHeader() + "\r\n");
        }
        for (auto &c : stalled)
            EXPECT_TRUE(c->readUntil("\r\n\r\n").startsWith("HTTP/1.1 200")) << "a reply began";
        RawClient fresh(port, 60000);
        fresh.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(parseResponse(fresh.readAll()).status, 200);
        return 0;
    });
}

// New clients that keep coming and trickle their headers, while every place is taken: an
// upload and a download that move at the minimum rate, with pauses longer than those of the
// trickling clients, are never pushed out; the trickling clients give way among themselves,
// the one that has spent longest on its header first.
TEST_F(HttpServerTest, ProgressKeepsItsPlaceWhileNewClientsChurn)
{
    server->setTimeouts(600000, 600000, 600000);
    server->setMinimumBodyRate(8 * 1024, 200);
    const QByteArray history = "[\"" + QByteArray(4 * 1024 * 1024, 'h') + "\"]";
    writeHistory(history);
    const QByteArray upload(256 * 1024, 'u');
    const auto [uploaded, downloaded, firstTricklerClosed] = serve([&] {
        RawClient up(port, 60000);
        RawClient down(port, 60000, 4096);
        down.send("GET /history HTTP/1.1\r\n" + hostHeader() + "\r\n");
        QByteArray got = down.readUpTo(16 * 1024, 60000);
        std::vector<std::unique_ptr<RawClient>> tricklers;
        while (int(tricklers.size()) < OcrHttpServer::kMaxConnections - 2) {
            tricklers.push_back(std::make_unique<RawClient>(port, 60000));
            tricklers.back()->send("GET / HT");
        }
        pollUntil([&] { return acceptedConnections(port) == OcrHttpServer::kMaxConnections; });
        // The upload begins once every place is taken (the churn does not begin before its
        // header is read).
        up.send("POST /ocr-raw HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " +
                QByteArray::number(upload.size()) + "\r\n\r\n");
        EXPECT_TRUE(up.readUntil("\r\n\r\n").startsWith("HTTP/1.1 100 Continue"));
        int sent = 0;
        const auto start = std::chrono::steady_clock::now();
        auto nextTrickle = start, nextProgress = start;
        for (int churned = 0; churned < 120;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextTrickle) {
                // A new client, and a byte from every one still there.
                tricklers.push_back(std::make_unique<RawClient>(port, 60000));
                tricklers.back()->send("GET / HT");
                ++churned;
                for (auto &t : tricklers)
                    t->send("T");
                nextTrickle = now + std::chrono::milliseconds(25);
            }
            if (now >= nextProgress) {
                // Well above the minimum rate, with a pause four times the trickling one.
                const int piece = qMin(8 * 1024, upload.size() - sent - 1);
                up.send(upload.mid(sent, piece));
                sent += piece;
                got += down.readUpTo(16 * 1024, 1);
                nextProgress = now + std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        up.send(upload.mid(sent));
        const int upStatus = parseResponse(up.readAll()).status;
        got += down.readAll();
        return std::make_tuple(upStatus, parseResponse(got).body == history, tricklers.front()->waitForClose());
    });
    EXPECT_EQ(uploaded, 200);
    EXPECT_TRUE(downloaded);
    // The churn made room by closing trickling clients: the first of them went.
    EXPECT_TRUE(firstTricklerClosed);
}

// Bytes trickled into a header are no progress: when every place is taken, the connection that
// has been sending its header longest gives way, however recently its last byte came; and
// its header time-out runs from the connection, whatever comes meanwhile.
TEST_F(HttpServerTest, TrickledHeaderBytesAreNoProgress)
{
    server->setTimeouts(600000, 600000, 600000);
    serve([&] {
        RawClient first(port, 60000);
        first.send("GET / H");
        std::vector<std::unique_ptr<RawClient>> silent;
        while (int(silent.size()) < OcrHttpServer::kMaxConnections - 1)
            silent.push_back(std::make_unique<RawClient>(port, 60000));
        pollUntil([&] { return acceptedConnections(port) == OcrHttpServer::kMaxConnections; });
        // The first client is the one that sent last.
        for (int i = 0; i < 20; ++i) {
            first.send("T");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        RawClient fresh(port, 60000);
        fresh.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(parseResponse(fresh.readAll()).status, 200);
        EXPECT_TRUE(first.waitForClose());
        silent.front()->send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(parseResponse(silent.front()->readAll()).status, 200);
        return 0;
    });
    server->setTimeouts(300, 600000, 600000);
    const HttpResponse late = serve([&] {
        RawClient c(port, 60000);
        c.send("GET / HTTP/1.1\r\n");
        QByteArray got;
        while (got.isEmpty()) {
            c.send("X-A: b\r\n");
            got = c.readFor(20);
        }
        return parseResponse(got + c.readAll());
    });
    EXPECT_EQ(late.status, 408);
}

TEST_F(HttpServerTest, ConnectionEndingDuringHandlingIsNeverAnsweredTwice)
{
    // The first client goes away while its recognition runs, and a new one is served
    // meanwhile. The new client gets exactly its own reply, and the first one's late reply
    // goes nowhere.
    FirstRecognitionHeld held(engine);
    const QByteArray png = pngImage(10, 10);
    const QByteArray second = serve([&] {
        auto first = std::make_unique<RawClient>(port);
        first->send("POST /ocr-raw HTTP/1.1\r\nContent-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" + png);
        held.waitInside();
        first.reset();
        RawClient next(port);
        next.send("GET / HTTP/1.1\r\n\r\n");
        const QByteArray got = next.readAll();
        held.release();
        return got;
    });
    EXPECT_EQ(second.count("HTTP/1.1 "), 1);
    EXPECT_EQ(parseResponse(second).headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    // Until the released work has come home the engine counts as busy (503).
    while (server->recognising())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(serve([&] { return httpPost(port, "/ocr-raw", png); }).status, 200);
}

TEST_F(HttpServerTest, ServerDeletedDuringARecognitionStopsItAndLeavesNoTemporaryFile)
{
    std::atomic<bool> entered{false};
    engine.duringRecognition = [&] { entered = true; };
    const QByteArray body = multipartBody({{"long.pdf", bareLetterPdf(40)}});
    auto client = std::async(std::launch::async, [&] {
        RawClient c(port);
        c.send("POST /ocr?pdfDpi=72 HTTP/1.1\r\nContent-Type: " + multipartType() +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return c.readAll();
    });
    while (!entered && client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The owner stops the service with the request half done.
    server.reset();
    // The client is told, not left with a closed connection.
    const QByteArray reply = whileServing([&] { return client.get(); });
    const HttpResponse r = parseResponse(reply);
    EXPECT_EQ(r.status, 503) << reply.left(300).constData();
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"service stopping"})"));
    EXPECT_LT(engine.calls.load(), 40);
    EXPECT_TRUE(QDir(tempHome.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A recognition that does not look at the stop (here: the engine holds on) is waited for a
// bounded time only: the owner gets its service stopped, the client its answer, and the
// uploaded file goes; the worker is left to end on its own and never reaches the server.
TEST_F(HttpServerTest, AWorkerThatDoesNotStopIsLeftToEndWithoutItsFiles)
{
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{true};
    std::atomic<bool> returned{false};
    engine.duringRecognition = [&] {
        if (!once.exchange(false))
            return;
        inside.set_value();
        // Held far beyond the stop's bounded wait; a stop that waited for the worker would
        // return only after this, and find it returned.
        released.wait_for(std::chrono::minutes(1));
        returned = true;
    };
    const QByteArray body = multipartBody({{"held.pdf", letterPdf(2)}});
    auto client = std::async(std::launch::async, [&] {
        RawClient c(port, 120000);
        c.send("POST /ocr HTTP/1.1\r\nContent-Type: " + multipartType() +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return c.readAll();
    });
    std::future<void> entered = inside.get_future();
    while (entered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(QDir(tempHome.path()).entryList({"ocr_pdf_*"}, QDir::Files).size(), 1);

    server.reset();
    EXPECT_FALSE(returned.load()) << "the stop waited for the held recognition";
    EXPECT_TRUE(OcrHttpServer::abandonedWork());
    const HttpResponse r = parseResponse(client.get());
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"service stopping"})"));
    EXPECT_TRUE(QDir(tempHome.path()).entryList({"ocr_pdf_*"}, QDir::Files | QDir::Hidden).isEmpty());

    // The worker goes on once the engine lets go, and leaves the engine's line when it ends;
    // the engine outlives it here, as the process does in the service mode.
    release.set_value();
    EXPECT_TRUE(engine.waitIdle(600000));
}

// ---- Hostile and careless clients ----

TEST_F(HttpServerTest, KeyIsCheckedAsSoonAsTheHeaderIsComplete)
{
    startServer("k1");
    // Were the body awaited, the refusal would come only as a time-out (408, within the
    // client's minute); a request that is sent whole is far within it however busy the machine.
    server->setTimeouts(60000, 30000, 60000);
    const QByteArray head = "POST /ocr-raw HTTP/1.1\r\n" + hostHeader() + "Content-Length: 62914559\r\n";
    // Asking for "100 Continue": refused instead, before a byte of the body is sent.
    const QByteArray asked = serve([&] {
        RawClient c(port);
        c.send(head + "Expect: 100-continue\r\n\r\n");
        return c.readAll();
    });
    HttpResponse r = parseResponse(asked);
    EXPECT_FALSE(asked.contains("100 Continue")) << asked.left(300).constData();
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"invalid api key"})"));
    expectCorsLines(r);
    // Sending the body right away: the refusal arrives while it is still being sent, and the
    // rest of it is read and dropped.
    const QByteArray sent = serve([&] {
        RawClient c(port);
        c.send(head + "\r\n");
        std::thread sender([&] { c.send(QByteArray(8 * 1024 * 1024, 'x')); });
        const QByteArray got = c.readAll();
        sender.join();
        return got;
    });
    EXPECT_EQ(parseResponse(sent).status, 401) << sent.left(300).constData();
    // With the key the client is asked to go on.
    const QByteArray png = pngImage(20, 10);
    const QByteArray keyed = serve([&] {
        RawClient c(port);
        c.send("POST /ocr-raw HTTP/1.1\r\n" + hostHeader() +
               "X-Api-Key: k1\r\nExpect: 100-continue\r\nContent-Length: " + QByteArray::number(png.size()) +
               "\r\n\r\n");
        const QByteArray interim = c.readUntil("\r\n\r\n");
        c.send(png);
        return interim + c.readAll();
    });
    EXPECT_TRUE(keyed.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << keyed.left(200).constData();
    EXPECT_EQ(engine.calls.load(), 1);
}

TEST_F(HttpServerTest, BodiesAreReadOnlyByRoutesThatTakeThem)
{
    writeHistory("[]");
    // The body never comes whole; a service that waited for it would answer nothing.
    server->setTimeouts(60000, 600000, 60000);
    const QByteArray h = hostHeader();
    const QByteArray huge = "Content-Length: 67108864\r\n";
    struct Case {
        QByteArray head;
        int status;
    };
    const QList<Case> cases = {
        // Routes that take no body answer without it, and keep nothing of it.
        {"GET / HTTP/1.1\r\n" + h + huge + "\r\n", 200},
        {"GET /history HTTP/1.1\r\n" + h + huge + "\r\n", 200},
        {"OPTIONS /ocr HTTP/1.1\r\n" + h + huge + "\r\n", 204},
        {"POST /nowhere HTTP/1.1\r\n" + h + huge + "\r\n", 404},
        // A route with a small body of its own refuses a larger one at once.
        {"POST /tiptrace HTTP/1.1\r\n" + h + "Content-Length: 1048577\r\n\r\n", 413},
    };
    for (const Case &c : cases) {
        const HttpResponse r = serve([&] {
            RawClient client(port, 60000);
            client.send(c.head);
            client.send(QByteArray(256 * 1024, 'x'));
            return parseResponse(client.readAll());
        });
        EXPECT_EQ(r.status, c.status) << c.head.constData();
        EXPECT_TRUE(r.headerLines.contains("Connection: close"));
    }
    EXPECT_EQ(engine.calls.load(), 0);
}

TEST_F(HttpServerTest, UploadsBeyondTheBodyBudgetAreRefusedAtTheHeader)
{
    server->setTimeouts(600000, 600000, 600000);
    const qint64 largest = 64 * 1024 * 1024;
    const int fit = int(OcrHttpServer::kMaxHeldBodyBytes / largest);
    const QByteArray png = pngImage(16, 8);
    serve([&] {
        // Uploads that have announced the largest body each: admitted (asked to go on) until
        // their bodies would exceed what the service holds at once.
        std::vector<std::unique_ptr<RawClient>> uploads;
        for (int i = 0; i < fit; ++i) {
            uploads.push_back(std::make_unique<RawClient>(port, 60000));
            uploads.back()->send("POST /ocr-raw HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " +
                                 QByteArray::number(largest) + "\r\n\r\n");
            EXPECT_TRUE(uploads.back()->readUntil("\r\n\r\n").startsWith("HTTP/1.1 100 Continue")) << i;
        }
        // One more, however small, is told to come back.
        const HttpResponse refused = parseResponse([&] {
            RawClient c(port, 60000);
            c.send("POST /ocr-raw HTTP/1.1\r\nContent-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" + png);
            return c.readAll();
        }());
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body, QByteArray(R"({"code":1,"msg":"too many uploads at once, try again later"})"));
        EXPECT_TRUE(refused.headerLines.contains("Retry-After: 1"));
        // Once one upload leaves, its share is free again.
        uploads.pop_back();
        HttpResponse retried;
        for (int attempt = 0; attempt < 600; ++attempt) {
            retried = httpPost(port, "/ocr-raw", png);
            if (retried.status != 503)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(retried.status, 200);
        return 0;
    });
    EXPECT_EQ(engine.calls.load(), 1);
}

TEST_F(HttpServerTest, ClientLeavingStopsItsRecognitionAtTheNextPage)
{
    FirstRecognitionHeld held(engine);
    const QByteArray body = multipartBody({{"long.pdf", bareLetterPdf(40)}});
    auto client = std::make_unique<RawClient>(port);
    client->send("POST /ocr?pdfDpi=72 HTTP/1.1\r\nContent-Type: " + multipartType() +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(serveUntil([&] { return held.inside(); }));
    // The client goes away during its first page.
    client.reset();
    // The service sees it go at once, not when the work is done.
    EXPECT_TRUE(serveUntil([&] { return acceptedConnections(port) == 0; }));
    held.release();
    EXPECT_TRUE(serveUntil([&] { return !server->recognising(); }));
    EXPECT_EQ(engine.calls.load(), 1);
    EXPECT_EQ(serve([&] { return httpPost(port, "/ocr-raw", pngImage(10, 10)); }).status, 200);
    EXPECT_TRUE(QDir(tempHome.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// While one request recognises, the page and the history are served at once, and the other
// recognitions wait their turn: a picture posted during a document's first page is answered
// after that page, before the document's next, and the automation's picture after it.
TEST_F(HttpServerTest, ServiceAnswersWhileARequestRecognises)
{
    writeHistory("[]");
    QTemporaryDir dir;
    const QString picture = dir.filePath("words.png");
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(picture));
    FirstRecognitionHeld held(engine);
    struct Seen {
        HttpResponse page, history, second, tiptrace, first;
    };
    const Seen seen = serve([&] {
        Seen s;
        auto first = std::async(std::launch::async, [&] {
            return httpPost(port, "/ocr-pdf", multipartBody({{"doc.pdf", letterPdf(3)}}), multipartType());
        });
        held.waitInside();
        // These while the first request's recognition is held.
        s.page = httpGet(port, "/");
        s.history = httpGet(port, "/history");
        auto second = std::async(std::launch::async, [&] { return httpPost(port, "/ocr-raw", pngImage(10, 10)); });
        pollUntil([&] { return engine.waitingTurns() == 1; });
        auto tiptrace = std::async(std::launch::async, [&] {
            return httpPost(port, "/tiptrace", R"({"action":"list","image":")" + picture.toUtf8() + "\"}",
                            "application/json");
        });
        pollUntil([&] { return engine.waitingTurns() == 2; });
        held.release();
        s.second = second.get();
        s.tiptrace = tiptrace.get();
        s.first = first.get();
        return s;
    });
    EXPECT_EQ(seen.page.status, 200);
    EXPECT_EQ(seen.history.status, 200);
    EXPECT_EQ(seen.history.body, QByteArray("[]"));
    EXPECT_EQ(seen.second.status, 200);
    EXPECT_EQ(jsonOf(seen.second.body).value("text").toString().trimmed(), QStringLiteral("fake 10x10"));
    EXPECT_EQ(seen.tiptrace.status, 200);
    EXPECT_TRUE(jsonOf(seen.tiptrace.body).value("success").toBool()) << seen.tiptrace.body.constData();
    EXPECT_EQ(seen.first.status, 200);
    EXPECT_EQ(seen.first.headers.value("content-type"), QByteArray("application/pdf"));
    EXPECT_EQ(pdfPageSizes(seen.first.body).size(), 3);
    EXPECT_EQ(engine.calls.load(), 5);
    // And the next one is served as usual.
    EXPECT_EQ(serve([&] { return httpPost(port, "/ocr-raw", pngImage(10, 10)); }).status, 200);
}

// "/tiptrace" reads and recognises its picture on the request's worker: the page is served
// while that recognition is held, and the automation's answer follows once it is let go.
TEST_F(HttpServerTest, ServiceAnswersWhileATiptraceRecognises)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("words.png");
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(picture));
    FirstRecognitionHeld held(engine);
    struct Seen {
        HttpResponse page, tiptrace;
    };
    const Seen seen = serve([&] {
        Seen s;
        auto tiptrace = std::async(std::launch::async, [&] {
            return httpPost(port, "/tiptrace", R"({"action":"list","image":")" + picture.toUtf8() + "\"}",
                            "application/json");
        });
        held.waitInside();
        s.page = httpGet(port, "/");
        held.release();
        s.tiptrace = tiptrace.get();
        return s;
    });
    EXPECT_EQ(seen.page.status, 200);
    EXPECT_EQ(seen.tiptrace.status, 200);
    EXPECT_TRUE(jsonOf(seen.tiptrace.body).value("success").toBool()) << seen.tiptrace.body.constData();
}

TEST_F(HttpServerTest, PageLimitCountsEveryPartOfARequest)
{
    const QByteArray limit = R"x({"code":1,"msg":"too many pages in one request (limit 500)"})x";
    const QByteArray image = pngImage(30, 10);
    const QByteArray pages500 = bareLetterPdf(500);
    // An image and a 500-page PDF: one page too many. The image is read, the PDF refused.
    HttpResponse r = serve([&] {
        return httpPost(port, "/ocr-batch?pdfDpi=72", multipartBody({{"a.png", image}, {"big.pdf", pages500}}),
                        multipartType());
    });
    const auto lines = ndjsonOf(r.body);
    ASSERT_EQ(lines.size(), 2) << r.body.left(400).constData();
    EXPECT_EQ(lines[0].value("text").toString(), "fake 30x10\n");
    EXPECT_EQ(r.body.split('\n').at(1),
              QByteArray(R"x({"file":"big.pdf","code":1,"msg":"too many pages in one request (limit 500)"})x"));
    EXPECT_EQ(engine.calls.load(), 1);
    // "/ocr-pdf" makes one document of everything: the request is refused whole, saying why.
    for (const QList<UploadPart> &parts : {QList<UploadPart>{{"a.png", image}, {"big.pdf", pages500}},
                                           QList<UploadPart>{{"bigger.pdf", bareLetterPdf(501)}}}) {
        r = serve([&] { return httpPost(port, "/ocr-pdf", multipartBody(parts), multipartType()); });
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.body, limit);
    }
    EXPECT_EQ(engine.calls.load(), 1);
    EXPECT_TRUE(QDir(tempHome.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(HttpServerTest, HeaderEndedByBareLineFeedsIsRead)
{
    HttpResponse r = serve([&] { return exchange(port, "GET / HTTP/1.1\nHost: 127.0.0.1\n\n"); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
    const QByteArray png = pngImage(14, 7);
    r = serve([&] {
        return exchange(port,
                        "POST /ocr-raw HTTP/1.1\nContent-Length: " + QByteArray::number(png.size()) + "\n\n" + png);
    });
    EXPECT_EQ(r.body, QByteArray(R"({"code":0,"text":"fake 14x7\n","blockCount":1})"));
}

TEST_F(HttpServerTest, ReplyIsWholeWhenTheClientSendsMoreThanItsRequest)
{
    // A reply far larger than the socket buffers, to a client that takes it in small steps
    // and has sent bytes beyond its request.
    const int size = 4 * 1024 * 1024;
    writeHistory("[" + QByteArray(size - 2, ' ') + "]");
    const QByteArray got = serve([&] {
        RawClient c(port, 60000, 4096);
        c.send("GET /history HTTP/1.1\r\n" + hostHeader() + "\r\n");
        std::thread extra([&] { c.send(QByteArray(256 * 1024, 'z')); });
        const QByteArray all = c.readAll();
        extra.join();
        return all;
    });
    const HttpResponse r = parseResponse(got);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), size);
}

TEST_F(HttpServerTest, OutOfDescriptorsBacksOffInsteadOfSpinning)
{
    // Clients connect while descriptors are short for the server's accept().
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(std::make_unique<RawClient>(port));
    // The lowest free descriptor number: a limit there leaves accept() none at all.
    int lowestFree = 0;
    while (fcntl(lowestFree, F_GETFD) != -1)
        ++lowestFree;
    // The sanitizer checks an object's type on its first member call by probing memory
    // through a pipe, which needs descriptors: that first call happens while there are some.
    QEventLoop loop;
    EXPECT_FALSE(loop.isRunning());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

    // The CPU of this thread alone, the one that serves: the process's would count whatever
    // else runs meanwhile (Qt's threads, the sanitizer's).
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();
    getrusage(RUSAGE_THREAD, &after);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    const double cpuMs = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1e3 +
                         (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e3 +
                         (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1e3 +
                         (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e3;
    EXPECT_LT(cpuMs, 300.0) << "the accept loop spun while out of descriptors";

    // With descriptors back, the waiting clients are accepted and served.
    const int served = serve([&] {
        int ok = 0;
        for (auto &c : clients) {
            c->send("GET / HTTP/1.1\r\n\r\n");
            ok += parseResponse(c->readAll()).status == 200;
        }
        return ok;
    });
    EXPECT_EQ(served, 4);
}

// Replies that wait in files for clients that do not take them are bounded: one reply, and all
// of one client's together, by the per-client limit; all of them by the total. A request past
// a limit is refused with 503 and Retry-After (at its header when the client's share is used
// up already), a reply that could never fit with 413; the disk comes back as replies go.
TEST_F(HttpServerTest, RepliesWaitingInFilesHaveADiskBudget)
{
    constexpr qint64 MiB = 1024 * 1024;
    const QByteArray png = noisePng(1200, 1200);
    const QByteArray pdfRequest =
        "POST /ocr-raw?pdf=1 HTTP/1.1\r\nContent-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" + png;
    // A reader that takes nothing of its reply for now.
    RawClient holder(port, 60000, 4096);
    QByteArray holderGot;
    const qint64 held = serve([&] {
        holder.send(pdfRequest);
        holderGot = holder.readUntil("\r\n\r\n");
        EXPECT_TRUE(holderGot.startsWith("HTTP/1.1 200 OK"));
        return server->replyDiskHeld();
    });
    ASSERT_GT(held, MiB) << "the reply waits in a file";

    const QByteArray waiting = R"({"code":1,"msg":"too many replies waiting to be read, try again later"})";
    struct Case {
        const char *what;
        qint64 total;
        qint64 perClient;
        QByteArray request;
        int status;
    };
    const QList<Case> cases = {
        {"room for both", 64 * MiB, 64 * MiB, pdfRequest, 200},
        {"past the client's share", 64 * MiB, held + held / 2, pdfRequest, 503},
        {"past all replies' room", held + held / 2, 64 * MiB, pdfRequest, 503},
        // Its body is never sent: the refusal comes at the header.
        {"the share used up", 64 * MiB, held, "POST /ocr-raw?pdf=1 HTTP/1.1\r\nContent-Length: 50000000\r\n\r\n", 503},
    };
    const int callsBefore = engine.calls.load();
    int recognised = 0;
    for (const Case &c : cases) {
        server->setReplyDiskLimits(c.total, c.perClient);
        const HttpResponse r = serve([&] { return exchange(port, c.request); });
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 503) {
            EXPECT_EQ(r.body, waiting) << c.what;
            EXPECT_EQ(r.headers.value("retry-after"), QByteArray("5")) << c.what;
        } else {
            EXPECT_TRUE(QByteArray::fromBase64(jsonOf(r.body).value("pdf").toString().toLatin1()).startsWith("%PDF"));
        }
        recognised += c.request == pdfRequest;
        // What a refused or a finished reply held is back.
        EXPECT_TRUE(serveUntil([&] { return server->replyDiskHeld() == held; })) << c.what;
    }
    EXPECT_EQ(engine.calls.load(), callsBefore + recognised);

    // The reply that waited is whole when its client takes it, and its disk comes back.
    const HttpResponse first = serve([&] { return parseResponse(holderGot + holder.readAll()); });
    EXPECT_EQ(first.headers.value("content-length").toLongLong(), first.body.size());
    EXPECT_TRUE(QByteArray::fromBase64(jsonOf(first.body).value("pdf").toString().toLatin1()).startsWith("%PDF"));
    EXPECT_TRUE(serveUntil([&] { return server->replyDiskHeld() == 0; }));

    // A reply larger than a client's share could never be stored, on either route that sends
    // a searchable PDF.
    server->setReplyDiskLimits(64 * MiB, MiB);
    HttpResponse r = serve([&] { return exchange(port, pdfRequest); });
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, QByteArray(R"x({"code":1,"msg":"reply too large (limit 1 MiB)"})x"));
    r = serve([&] { return httpPost(port, "/ocr-pdf", multipartBody({{"n.png", png}}), multipartType()); });
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(serveUntil([&] { return server->replyDiskHeld() == 0; }));
}

// Both history routes judge the file alike: what is no JSON array a browser could parse is
// refused by both; what the window reads as its history is served by both.
TEST_F(HttpServerTest, BothHistoryViewsAgreeOnWhatIsAHistory)
{
    const QByteArray refused = R"({"code":1,"msg":"history.json is not a JSON array"})";
    struct Case {
        const char *what;
        QByteArray file;
        bool history;
    };
    const QList<Case> cases = {
        {"markup", "[<script>alert(1)</script>]", false},
        {"two arrays", "[1][2]", false},
        {"cut off", "[{\"content\":\"cut off", false},
        {"Latin-1", "[{\"content\":\"caf\xe9\",\"time\":\"t\"}]", false},
        {"a NUL inside a string", QByteArray("[{\"content\":\"a\0b\",\"time\":\"t\"}]", 30), false},
        {"a raw tab inside a string", "[{\"content\":\"a\tb\",\"time\":\"t\"}]", false},
        {"NULs after the array", QByteArray("[]\0\0\0\0", 6), false},
        {"an escaped NUL", "[{\"content\":\"a\\u0000b\",\"time\":\"t\"}]", true},
        {"blanks around it", "  [{\"content\":\"x\",\"time\":\"t\"}]\n", true},
    };
    for (const Case &c : cases) {
        writeHistory(c.file);
        const HttpResponse history = serve([&] { return httpGet(port, "/history"); });
        const HttpResponse download = serve([&] { return httpGet(port, "/history-download"); });
        EXPECT_EQ(history.status, c.history ? 200 : 500) << c.what;
        EXPECT_EQ(download.status, history.status) << c.what;
        if (c.history) {
            EXPECT_EQ(history.body, c.file) << c.what;
            QJsonParseError e{};
            QJsonDocument::fromJson(history.body, &e);
            EXPECT_EQ(e.error, QJsonParseError::NoError) << c.what;
        } else {
            EXPECT_EQ(history.body, refused) << c.what;
            EXPECT_EQ(download.body, refused) << c.what;
        }
    }
    // A byte-order mark, which the window reads past, is left out of the JSON sent.
    writeHistory("\xEF\xBB\xBF[{\"content\":\"bom\",\"time\":\"t\"}]");
    EXPECT_EQ(serve([&] { return httpGet(port, "/history"); }).body,
              QByteArray("[{\"content\":\"bom\",\"time\":\"t\"}]"));
    EXPECT_EQ(serve([&] { return httpGet(port, "/history-download"); }).body, QByteArray("[t]\nbom"));
}

// A reply of the history is sent from a copy made when its version was read: a history
// rewritten while a client takes its reply changes neither the body nor its length.
TEST_F(HttpServerTest, AHistoryReplyIsASnapshot)
{
    const QByteArray before = "[\"" + QByteArray(2 * 1024 * 1024, 'a') + "\"]";
    const QByteArray after = "[\"" + QByteArray(5 * 1024 * 1024, 'b') + "\"]";
    writeHistory(before);
    const HttpResponse r = serve([&] {
        RawClient reader(port, 60000, 4096);
        reader.send("GET /history HTTP/1.1\r\n" + hostHeader() + "\r\n");
        QByteArray got = reader.readUntil("\r\n\r\n");
        // Rewritten in place, as an editor or another program may: the same file, longer.
        QFile f(dataHome.path() + "/Karvo/history/history.json");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(after), after.size());
        f.close();
        return parseResponse(got + reader.readAll());
    });
    EXPECT_EQ(r.headers.value("content-length").toLongLong(), before.size());
    EXPECT_EQ(r.body.size(), before.size());
    EXPECT_EQ(r.body, before);
    // The next request reads the new version.
    EXPECT_EQ(serve([&] { return httpGet(port, "/history"); }).body, after);
}

// Whether this process has path open (the server runs in it).
bool fileOpenHere(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == target)
            return true;
    }
    return false;
}

// The service answers while a large history is made into its download: a page asked for
// while the history is being read is served before the download is ready.
TEST_F(HttpServerTest, ThePageIsServedWhileALargeHistoryIsMadeIntoItsDownload)
{
    QByteArray file = "[";
    const QByteArray content(100 * 1024, 'x');
    for (int i = 0; i < 300; ++i)
        file += (i ? ",\n" : "") + QByteArray("{\"content\":\"") + content + "\",\"time\":\"" + QByteArray::number(i) +
                "\"}";
    const QString path = dataHome.path() + "/Karvo/history/history.json";
    // The history is open only while it is read, and a poll on a busy machine can miss that
    // moment: the download is then ready before the page is asked for, and the try shows
    // nothing either way. It is made again on a history changed by a blank (read afresh, not
    // taken from what the last try made of it); what is asserted comes from a try that saw
    // the history open.
    bool reading = false;
    int pageStatus = 0;
    bool downloadBegunFirst = true;
    int downloadSize = 0;
    for (int attempt = 0; attempt < 5 && !reading; ++attempt) {
        writeHistory(file + QByteArray(attempt, ' ') + "]");
        std::tie(reading, pageStatus, downloadBegunFirst, downloadSize) = serve([&] {
            RawClient download(port, 120000);
            download.send("GET /history-download HTTP/1.1\r\n" + hostHeader() + "\r\n");
            // The history is being read (it is open) and its download is not ready yet.
            QByteArray got;
            pollUntil([&] { return fileOpenHere(path) || !(got += download.readUpTo(1, 1)).isEmpty(); });
            const bool readingIt = got.isEmpty();
            RawClient page(port, 120000);
            page.send("GET / HTTP/1.1\r\n\r\n");
            const int status = parseResponse(page.readAll()).status;
            got += download.readUpTo(1, 1);
            const bool begun = !got.isEmpty();
            got += download.readAll();
            return std::make_tuple(readingIt, status, begun, int(parseResponse(got).body.size()));
        });
    }
    ASSERT_TRUE(reading) << "the download was made before the history was seen open, five times";
    EXPECT_EQ(pageStatus, 200);
    EXPECT_FALSE(downloadBegunFirst);
    EXPECT_GT(downloadSize, 300 * content.size());
}

// "/tiptrace" reads the picture it is named, and nothing else: a path with a NUL is refused
// (the system would read the name cut short), a region beside a picture is no concern. Its
// list gives each score with two decimals, and a body that is not one JSON object says what
// it lacks, as an empty one does. Every failure is its own document, with status 200.
TEST_F(HttpServerTest, TiptraceReadsThePictureItIsNamedAndNothingElse)
{
    const QString picture = tempHome.path() + "/c1.png";
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngImage(60, 30));
    }
    const QByteArray path = picture.toUtf8();
    const QByteArray listed =
        R"({"success":true,"data":[{"index":0,"text":"fake 60x30","box":[0,0,59,0,59,24,0,24],"score":0.90}],"message":"识别完成"})";
    const QByteArray noAction = R"({"success":false,"data":"","message":"缺少 action 参数"})";
    struct Case {
        QByteArray body;
        QByteArray reply;
    };
    const QList<Case> cases = {
        {R"({"action":"list","image":")" + path + "\"}", listed},
        {R"({"action":"list","image":")" + path + R"(\u0000.txt"})",
         R"({"success":false,"data":"","message":"图片识别失败: image path contains a NUL character"})"},
        {R"({"action":"list","image":")" + path + R"(","region":"not a region"})", listed},
        {R"({"action":"list","image":")" + path + R"("} trailing)", noAction},
        {R"({"action":"list","image":")" + path + R"(")", noAction},
        {R"(["action","list"])", noAction},
        {"not json", noAction},
        {"", noAction},
    };
    for (const Case &c : cases) {
        const HttpResponse r = serve([&] { return httpPost(port, "/tiptrace", c.body, "application/json"); });
        EXPECT_EQ(r.status, 200) << c.body.constData();
        EXPECT_EQ(r.body, c.reply) << c.body.constData();
    }
}

// Parts that could not be read are named in one header line of at most 8 KiB, which every
// client takes; what does not fit is counted.
TEST_F(HttpServerTest, UnreadPartsFitInAHeaderLineClientsTake)
{
    QList<UploadPart> parts{{"good.png", pngImage(40, 20)}};
    for (int i = 0; i < 40; ++i)
        parts.append(UploadPart{QByteArray::number(i) + "-" + QByteArray(2000, 'n') + ".png", "junk"});
    const HttpResponse r = serve([&] { return httpPost(port, "/ocr-pdf", multipartBody(parts), multipartType()); });
    ASSERT_EQ(r.status, 200);
    const QByteArray line = "X-Unread-Parts: " + r.headers.value("x-unread-parts");
    EXPECT_LE(r.headers.value("x-unread-parts").size(), 8 * 1024);
    QJsonParseError e{};
    const QJsonArray listed = QJsonDocument::fromJson(r.headers.value("x-unread-parts"), &e).array();
    EXPECT_EQ(e.error, QJsonParseError::NoError);
    EXPECT_GT(listed.size(), 0);
    // In order, from the first.
    EXPECT_TRUE(listed.first().toObject().value("file").toString().startsWith("0-"));
    EXPECT_EQ(listed.size() + r.headers.value("x-unread-parts-omitted").toInt(), 40);
    EXPECT_EQ(r.headers.value("access-control-expose-headers"), QByteArray("X-Unread-Parts, X-Unread-Parts-Omitted"));
    EXPECT_EQ(pdfPageSizes(r.body), QStringList{"40 x 20"});
}

}  // namespace
