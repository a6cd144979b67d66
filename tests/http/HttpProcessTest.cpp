// The service as its own process with the real engine, driven by curl and wrk.
#include "HttpTestSupport.h"

#include "tests/support/FormBombPdf.h"
#include "tests/support/TextPicture.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

class ServerProcess {
public:
    explicit ServerProcess(const QStringList &args, const QString &program = QStringLiteral(KARVO_HTTP_TESTSERVER),
                           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                           const QString &logFile = QString())
    {
        process.setProgram(program);
        process.setArguments(args);
        process.setProcessEnvironment(env);
        // Its log goes straight to the test's, or into a file the test reads: a pipe nobody
        // reads while the test waits on a reply would fill and stop the service in the middle
        // of a write.
        if (logFile.isEmpty())
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            process.setStandardErrorFile(logFile);
        process.start();
    }
    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
    // The port from the start-up line, 0 when the process ended first.
    quint16 waitForPort()
    {
        QByteArray out;
        while (process.waitForReadyRead(60000) || process.bytesAvailable()) {
            out += process.readAllStandardOutput();
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^\\[http\\] started: http://127\\.0\\.0\\.1:(\\d+)\\n"),
                                   QRegularExpression::MultilineOption)
                    .match(QString::fromUtf8(out));
            if (m.hasMatch())
                return quint16(m.captured(1).toUInt());
            if (process.state() == QProcess::NotRunning)
                break;
        }
        return 0;
    }
    qint64 rssKb() const { return statusKb("VmRSS"); }
    // The most the process has held at any time.
    qint64 peakRssKb() const { return statusKb("VmHWM"); }
    qint64 statusKb(const char *field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QRegularExpressionMatch m = QRegularExpression(QLatin1String(field) + QStringLiteral(":\\s+(\\d+)"))
                                              .match(QString::fromLatin1(status.readAll()));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    QProcess process;
};

QByteArray run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return p.readAllStandardOutput();
}

class HttpProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        imagePath = dir.filePath(QStringLiteral("text.png"));
        ASSERT_TRUE(textPicture(QStringLiteral("Karvo 2026")).save(imagePath));
        pdfPath = dir.filePath(QStringLiteral("doc.pdf"));
        QPdfWriter writer(pdfPath);
        writer.setPageSize(QPageSize(QPageSize::A5));
        writer.setResolution(150);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(60);
        painter.setFont(font);
        painter.drawText(QRect(50, 100, 700, 120), Qt::AlignLeft, QStringLiteral("Invoice 4711"));
        painter.end();
    }
    QTemporaryDir dir;
    QString imagePath;
    QString pdfPath;
};

TEST_F(HttpProcessTest, ServiceModeRecognisesOverCurl)
{
    ServerProcess server({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = server.waitForPort();
    ASSERT_NE(port, 0);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const QJsonObject raw =
        QJsonDocument::fromJson(run("curl", {"-s", "--data-binary", "@" + imagePath, base + "/ocr-raw"})).object();
    EXPECT_EQ(raw.value("code").toInt(-1), 0);
    EXPECT_TRUE(raw.value("text").toString().contains("2026")) << raw.value("text").toString().toStdString();

    const QByteArray upload = run("curl", {"-s", "-F", "file=@" + imagePath, base + "/ocr?mode=coords"});
    const QJsonObject up = QJsonDocument::fromJson(upload).object();
    EXPECT_EQ(up.value("file").toString(), "text.png");
    EXPECT_GE(up.value("blockCount").toInt(), 1);

    const QJsonObject pdf =
        QJsonDocument::fromJson(run("curl", {"-s", "-F", "file=@" + pdfPath, base + "/ocr?layout=1"})).object();
    EXPECT_EQ(pdf.value("file").toString(), "doc.pdf");
    EXPECT_TRUE(pdf.value("text").toString().contains("4711")) << pdf.value("text").toString().toStdString();

    // The status line curl sees, for a refused request.
    const QByteArray status =
        run("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", base + "/ocr-raw", "-H",
                     "Transfer-Encoding: chunked", "--data-binary", "@" + imagePath});
    EXPECT_EQ(status, QByteArray("501"));
}

#ifdef KARVO_PELLMOR
// A free port: bound and released by a service of the test's.
quint16 freePort()
{
    ServerProcess probe({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fake")});
    return probe.waitForPort();
}

TEST_F(HttpProcessTest, PellmorPortOptionStartsTheService)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    ServerProcess pellmor({QStringLiteral("--port"), QString::number(port)}, QStringLiteral(KARVO_PELLMOR));
    EXPECT_EQ(pellmor.waitForPort(), port);
    const QJsonObject raw =
        QJsonDocument::fromJson(run("curl", {"-s", "--data-binary", "@" + imagePath,
                                             QStringLiteral("http://127.0.0.1:%1/ocr-raw").arg(port)}))
            .object();
    EXPECT_TRUE(raw.value("text").toString().contains("2026")) << raw.value("text").toString().toStdString();
}

// Started without a display, the service serves all the same; the routes that need the
// screen say they could not have it, each in its own document.
TEST_F(HttpProcessTest, WithoutADisplayTheScreenRoutesSaySo)
{
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    ServerProcess pellmor({QStringLiteral("--server"), QStringLiteral("--port"), QString::number(port)},
                          QStringLiteral(KARVO_PELLMOR), env);
    ASSERT_EQ(pellmor.waitForPort(), port);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    EXPECT_EQ(run("curl", {"-s", "-d", "", base + "/screenshot"}),
              QByteArray(R"({"code":1,"msg":"screenshot cancelled"})"));
    EXPECT_EQ(run("curl", {"-s", "-d", R"({"action":"get"})", base + "/tiptrace"}),
              QByteArray(R"({"success":false,"data":"","message":"屏幕截图失败"})"));
}

// A TMPDIR that names no folder: Qt would put the service's temporary files in "/" (as root)
// or could not make them at all, and the history download and PDF uploads, which go through
// such files, would fail. The service says so once and uses /tmp.
TEST_F(HttpProcessTest, ATmpdirThatCannotBeUsedGivesWayToTmp)
{
    const QString file = dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString tmpdir;
        QString reason;
    };
    for (const Case &c : {Case{dir.filePath(QStringLiteral("gone/tmp")), QStringLiteral("No such file or directory")},
                          Case{file, QStringLiteral("not a folder")}}) {
        SCOPED_TRACE(c.tmpdir.toStdString());
        QTemporaryDir home;
        const QString history = home.filePath(QStringLiteral("data/Karvo/history"));
        ASSERT_TRUE(QDir().mkpath(history));
        {
            QFile f(history + QStringLiteral("/history.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"([{"content":"Invoice 4711","favorite":false,"image":"","preview":"Invoice 4711",)"
                    R"("text":"","time":"2026-01-02 03:04:05"}])");
        }
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), c.tmpdir);
        const QString log = home.filePath(QStringLiteral("service.log"));
        {
            ServerProcess server({QStringLiteral("--port"), QStringLiteral("0")}, QStringLiteral(KARVO_PELLMOR), env,
                                 log);
            const quint16 port = server.waitForPort();
            ASSERT_NE(port, 0);
            const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

            const QByteArray download = run("curl", {"-s", "-w", "\n%{http_code}", base + "/history-download"});
            EXPECT_TRUE(download.endsWith("\n200")) << download.constData();
            EXPECT_TRUE(download.startsWith("[2026-01-02 03:04:05]\nInvoice 4711")) << download.constData();

            const QJsonObject pdf =
                QJsonDocument::fromJson(run("curl", {"-s", "-F", "file=@" + pdfPath, base + "/ocr"})).object();
            EXPECT_EQ(pdf.value("code").toInt(-1), 0) << pdf.value("msg").toString().toStdString();
            EXPECT_TRUE(pdf.value("text").toString().contains("4711")) << pdf.value("text").toString().toStdString();
        }
        QFile said(log);
        ASSERT_TRUE(said.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(said.readAll());
        EXPECT_EQ(text.count(QStringLiteral("[warn] TMPDIR %1 cannot be used (%2); temporary files go to /tmp\n")
                                 .arg(c.tmpdir, c.reason)),
                  1)
            << text.toStdString();
        // Nothing was left where a root's temporary files would have gone.
        EXPECT_TRUE(QDir(QStringLiteral("/"))
                        .entryList({QStringLiteral("ocr_pdf_*"), QStringLiteral("karvo_*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
}
#endif

TEST_F(HttpProcessTest, PortInUseExitsWith3)
{
    ServerProcess first({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fake")});
    const quint16 port = first.waitForPort();
    ASSERT_NE(port, 0);
    QProcess second;
    second.start(QStringLiteral(KARVO_HTTP_TESTSERVER), {QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 3);
    EXPECT_TRUE(second.readAllStandardError().contains("[error] failed to start HTTP service on port " +
                                                       QByteArray::number(port)));
}

// What a flood of announced bodies did to the service's memory.
struct Flood {
    qint64 rssBefore = 0;
    qint64 peakKb = 0;  // while the clients sent
    qint64 heldKb = 0;  // with their connections still open
    std::vector<QByteArray> replies;
};

// Each client sends head (a request header announcing length bytes of body) and all of the
// body but its last byte, reading whatever the service answers meanwhile, as a client that
// sends and reads at once would; the connections stay open until the figures are taken.
Flood floodWithBodies(ServerProcess &server, quint16 port, const QByteArray &head, int clients, qint64 length)
{
    Flood flood;
    flood.rssBefore = server.rssKb();
    std::vector<std::unique_ptr<RawClient>> sockets;
    for (int i = 0; i < clients; ++i)
        sockets.push_back(std::make_unique<RawClient>(port));
    flood.replies.resize(clients);
    std::atomic<qint64> peakKb{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            const qint64 kb = server.rssKb();
            qint64 seen = peakKb;
            while (kb > seen && !peakKb.compare_exchange_weak(seen, kb)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i) {
        workers.emplace_back([&, i] {
            RawClient &c = *sockets[i];
            c.send(head);
            std::thread reader([&] { flood.replies[i] = c.readAll(); });
            const QByteArray chunk(1024 * 1024, 'x');
            for (qint64 sent = 0; sent < length - 1; sent += chunk.size())
                c.send(chunk.left(int(qMin<qint64>(chunk.size(), length - 1 - sent))));
            reader.join();
        });
    }
    for (std::thread &t : workers)
        t.join();
    sampling = false;
    sampler.join();
    flood.peakKb = peakKb;
    flood.heldKb = server.rssKb();
    std::printf("RSS before %lld kB, peak %lld kB, while held %lld kB (peak of the process %lld kB)\n", flood.rssBefore,
                flood.peakKb, flood.heldKb, server.peakRssKb());
    return flood;
}

// Twenty clients without the key each announce a 60 MiB body, send all of it but its last
// byte and hold their connections: each is refused as soon as its header is complete, and
// the service keeps nothing of what they send.
TEST_F(HttpProcessTest, KeylessUploadsAreRefusedAtTheHeaderAndHoldNoMemory)
{
    ServerProcess server({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fake"),
                          QStringLiteral("--key"), QStringLiteral("k1")});
    const quint16 port = server.waitForPort();
    ASSERT_NE(port, 0);
    ASSERT_EQ(httpGet(port, "/").status, 200);
    constexpr qint64 kLength = 60 * 1024 * 1024;
    const Flood flood = floodWithBodies(server, port,
                                        "POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                            "\r\nContent-Length: " + QByteArray::number(kLength) + "\r\n\r\n",
                                        20, kLength);
    for (size_t i = 0; i < flood.replies.size(); ++i) {
        const HttpResponse r = parseResponse(flood.replies[i]);
        EXPECT_EQ(r.status, 401) << i << ": " << flood.replies[i].left(200).constData();
        EXPECT_EQ(r.body, QByteArray(R"({"code":1,"msg":"invalid api key"})"));
    }
    EXPECT_LT(flood.peakKb - flood.rssBefore, 50 * 1024);
    EXPECT_LT(flood.heldKb - flood.rssBefore, 50 * 1024);
    EXPECT_EQ(httpGet(port, "/").status, 200);
}

// A PDF of two hundred kilobytes whose page draws a form a hundred million times takes many
// minutes to render (about 8 s a million here), far longer than this test waits for a stop. Posted to the service, it keeps only its own
// request waiting: the page is drawn on the request's worker, so the serving thread answers
// while the request is still unanswered, and a stop (SIGTERM) neither waits for the drawing to
// end (the test's bound would run out first) nor leaves the uploaded file behind.
TEST_F(HttpProcessTest, APageThatTakesMinutesToDrawHoldsNeitherTheServiceNorItsStop)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    ServerProcess server({QStringLiteral("--port"), QStringLiteral("0")}, QStringLiteral(KARVO_HTTP_TESTSERVER), env,
                         dir.filePath(QStringLiteral("service.log")));
    const quint16 port = server.waitForPort();
    ASSERT_NE(port, 0);

    const QByteArray bomb = formBombPdf(10000, 10000);
    ASSERT_LT(bomb.size(), 200 * 1024);
    std::thread uploader;
    QByteArray uploadReply;
    std::atomic<bool> answered{false};
    uploader = std::thread([&] {
        RawClient client(port, 600000);
        const QByteArray body = multipartBody({{"bomb.pdf", bomb}});
        client.send("POST /ocr HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nContent-Type: " +
                    multipartType() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        uploadReply = client.readAll();
        answered = true;
    });

    // Until the request's worker has the upload on disk for the PDF library: its page is
    // drawn from there.
    const auto uploads = [&] { return QDir(temp.path()).entryList({QStringLiteral("ocr_pdf_*")}, QDir::Files).size(); };
    QElapsedTimer waited;
    waited.start();
    while (uploads() == 0 && server.process.state() == QProcess::Running && waited.elapsed() < 120000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(uploads(), 1);

    // Answered while the request still is not.
    QElapsedTimer clock;
    clock.start();
    const HttpResponse page = httpGet(port, "/");
    const qint64 pageMs = clock.elapsed();
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(answered) << "the request ended before its page could have been drawn";

    clock.restart();
    server.process.terminate();
    ASSERT_TRUE(server.process.waitForFinished(120000)) << "the stop waited for the drawing";
    const qint64 stopMs = clock.elapsed();
    std::printf("GET / while the page is drawn: %lld ms; stop: %lld ms\n", static_cast<long long>(pageMs),
                static_cast<long long>(stopMs));
    EXPECT_EQ(server.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.process.exitCode(), 0);
    uploader.join();
    const HttpResponse stopped = parseResponse(uploadReply);
    EXPECT_EQ(stopped.status, 503) << uploadReply.left(300).constData();
    EXPECT_EQ(stopped.body, QByteArray(R"({"code":1,"msg":"service stopping"})"));
    // (The libraries the engine loads leave files of their own there.)
    EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral("ocr_pdf_*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Bodies on routes that take none: "GET /" needs no key, and a path that is no route takes
// nothing either. Sixteen clients each announce 64 MiB and send all of it but its last byte.
TEST_F(HttpProcessTest, BodiesOnRoutesThatTakeNoneAreNotKept)
{
    struct Case {
        QStringList args;
        QByteArray requestLine;
        int status;
    };
    const QList<Case> cases = {
        {{"--key", "k1"}, "GET / HTTP/1.1", 200},
        {{}, "POST /nowhere HTTP/1.1", 404},
    };
    constexpr qint64 kLength = 64 * 1024 * 1024;
    for (const Case &c : cases) {
        ServerProcess server(QStringList{"--port", "0", "--fake"} + c.args);
        const quint16 port = server.waitForPort();
        ASSERT_NE(port, 0);
        ASSERT_EQ(httpGet(port, "/").status, 200);
        const Flood flood = floodWithBodies(server, port,
                                            c.requestLine + "\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                                "\r\nContent-Length: " + QByteArray::number(kLength) + "\r\n\r\n",
                                            16, kLength);
        for (size_t i = 0; i < flood.replies.size(); ++i)
            EXPECT_EQ(parseResponse(flood.replies[i]).status, c.status) << c.requestLine.constData() << " " << i;
        EXPECT_LT(flood.peakKb - flood.rssBefore, 100 * 1024) << c.requestLine.constData();
        EXPECT_LT(flood.heldKb - flood.rssBefore, 100 * 1024) << c.requestLine.constData();
        EXPECT_EQ(httpGet(port, "/").status, 200);
    }
}

// A searchable-PDF reply is written to a file page by page and sent from it: the most the
// service holds does not grow with the pages.
TEST_F(HttpProcessTest, SearchablePdfRepliesDoNotGrowWithThePages)
{
    for (const QByteArray &route : {QByteArray("/ocr?pdf=1"), QByteArray("/ocr-pdf")}) {
        QMap<int, qint64> peaks;
        for (const int pages : {20, 80}) {
            ServerProcess server({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--fake")});
            const quint16 port = server.waitForPort();
            ASSERT_NE(port, 0);
            // One page first: the writers and the allocator reach their working size.
            // Waited for up to ten minutes: a busy machine may take long.
            ASSERT_EQ(
                httpPost(port, route, multipartBody({{"warm.pdf", textLetterPdf(1)}}), multipartType(), {}, 600000)
                    .status,
                200);
            const HttpResponse r =
                httpPost(port, route, multipartBody({{"doc.pdf", textLetterPdf(pages)}}), multipartType(), {}, 600000);
            ASSERT_EQ(r.status, 200) << route.constData() << " " << pages;
            const QByteArray pdf = route == "/ocr-pdf"
                                       ? r.body
                                       : QByteArray::fromBase64(QJsonDocument::fromJson(r.body.split('\n').at(pages))
                                                                    .object()
                                                                    .value("pdf")
                                                                    .toString()
                                                                    .toLatin1());
            EXPECT_TRUE(pdf.startsWith("%PDF")) << route.constData() << " " << pages;
            EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF")) << route.constData() << " " << pages;
            peaks[pages] = server.peakRssKb();
            std::printf("%s with %d pages: reply %d bytes, peak RSS %lld kB\n", route.constData(), pages,
                        int(r.body.size()), peaks[pages]);
        }
        EXPECT_LT(peaks[80] - peaks[20], 40 * 1024) << route.constData();
    }
}

TEST_F(HttpProcessTest, SustainedLoadWithIdleConnections)
{
    ServerProcess server({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = server.waitForPort();
    ASSERT_NE(port, 0);
    const QString small = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(textPicture(QStringLiteral("42"), 120, 48).save(small));
    const QString script = dir.filePath(QStringLiteral("post.lua"));
    QFile lua(script);
    ASSERT_TRUE(lua.open(QIODevice::WriteOnly));
    // One recognition runs at a time and the others wait their turn (past a full line they
    // are refused with 503): the statuses are counted, and any other than those two is an
    // error. The first answer a
    // wrk thread gets leaves a mark: the load is on.
    lua.write(
        "local f = io.open(os.getenv('KARVO_BODY'), 'rb')\n"
        "wrk.method = 'POST'\nwrk.body = f:read('*a')\nf:close()\n"
        "wrk.headers['Content-Type'] = 'application/octet-stream'\n"
        "local threads = {}\n"
        "function setup(thread) table.insert(threads, thread) end\n"
        "function init(args) ok = 0; busy = 0; other = 0; answered = false end\n"
        "function response(status, headers, body)\n"
        "  if not answered then answered = true; io.open(os.getenv('KARVO_MARK'), 'w'):close() end\n"
        "  if status == 200 then ok = ok + 1 elseif status == 503 then busy = busy + 1 else other = other + 1 end\n"
        "end\n"
        "function done(summary, latency, requests)\n"
        "  local o, b, x = 0, 0, 0\n"
        "  for _, t in ipairs(threads) do o = o + t:get('ok'); b = b + t:get('busy'); x = x + t:get('other') end\n"
        "  io.write(string.format('statuses: ok=%d busy=%d other=%d\\n', o, b, x))\n"
        "end\n");
    lua.close();
    const QString mark = dir.filePath(QStringLiteral("answered"));
    auto runWrk = [&](int seconds) {
        QProcess wrk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KARVO_BODY"), small);
        env.insert(QStringLiteral("KARVO_MARK"), mark);
        wrk.setProcessEnvironment(env);
        // No time-out of wrk's own ends a request, however slow the machine; errors of any
        // other kind count.
        wrk.start(QStringLiteral("wrk"),
                  {"-t2", "-c16", QStringLiteral("-d%1s").arg(seconds), "--timeout", "600s", "--latency", "-s", script,
                   QStringLiteral("http://127.0.0.1:%1/ocr-raw").arg(port)});
        wrk.waitForFinished(-1);
        return QString::fromUtf8(wrk.readAllStandardOutput());
    };
    runWrk(2);  // warm-up: allocator pools and the engine's buffers reach their working size
    const qint64 rssBefore = server.rssKb();

    // 200 connections that never send a header stay open during the run.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_unique<RawClient>(port));
    QFile::remove(mark);
    std::string load;
    std::atomic<bool> loaderDone{false};
    std::thread loader([&] {
        load = runWrk(5).toStdString();
        loaderDone = true;
    });
    // Until wrk has its first answer (or has ended without one).
    while (!QFile::exists(mark) && !loaderDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(QFile::exists(mark)) << "wrk got no answer";
    // Under full load the page is still served.
    const auto start = std::chrono::steady_clock::now();
    RawClient underLoadClient(port, 600000);
    underLoadClient.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(parseResponse(underLoadClient.readAll()).status, 200);
    const auto underLoad =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    loader.join();
    std::printf("a page request under load took %lld ms\n", static_cast<long long>(underLoad.count()));

    // Once wrk's last requests are answered, 240 fresh idle connections do not keep a normal
    // client from being served: a service that waited for them would answer only once their
    // header time-out (10 s) had closed them.
    for (int i = 0; i < 600 && httpGet(port, "/").status != 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    idle.clear();
    for (int i = 0; i < 240; ++i)
        idle.push_back(std::make_unique<RawClient>(port));
    const auto again = std::chrono::steady_clock::now();
    const HttpResponse normal = httpGet(port, "/");
    EXPECT_EQ(normal.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));

    std::printf("%s\n", load.c_str());
    EXPECT_EQ(load.find("Socket errors"), std::string::npos) << load;
    const QRegularExpressionMatch statuses =
        QRegularExpression(QStringLiteral("statuses: ok=(\\d+) busy=(\\d+) other=(\\d+)"))
            .match(QString::fromStdString(load));
    ASSERT_TRUE(statuses.hasMatch()) << load;
    EXPECT_GT(statuses.captured(1).toInt(), 0) << load;
    EXPECT_EQ(statuses.captured(3).toInt(), 0) << load;
    EXPECT_NE(load.find("Requests/sec"), std::string::npos) << load;
    const qint64 rssAfter = server.rssKb();
    std::printf("RSS before %lld kB, after %lld kB\n", rssBefore, rssAfter);
    EXPECT_LT(rssAfter - rssBefore, 64 * 1024);
}

}  // namespace
