// Measures what the HTTP service adds to recognition: the median time of recognising a
// small text image directly through EngineHolder, the median latency and rate of
// "/ocr-raw" for the same image (sequential requests over loopback, so no time is spent
// queueing), and the latency with an engine that answers at once, which is the service's
// own share: decoding, JSON, parsing and the socket round trip.
//   karvo_http_bench [requests] [image-out.png]
// With an image path it also writes the image there (for wrk runs, see http_load.sh).
#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "http/OcrHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray smallTextPng()
{
    QImage image(160, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Karvo 42"));
    p.end();
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return png;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One blocking request; returns false when the reply is not a 200.
bool postOnce(quint16 port, const QByteArray &body)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray req =
        "POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
        body;
    ::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL);
    QByteArray reply;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, int(n));
    ::close(fd);
    return reply.startsWith("HTTP/1.1 200");
}

// Answers at once with one block: what remains of a request's time is the service's own.
class InstantEngine : public EngineHolder {
protected:
    std::vector<OcrBlock> recognizeLocked(const PixelView &) override
    {
        OcrBlock b;
        b.text = "Karvo 42";
        b.score = 0.99f;
        b.box = {10, 10, 150, 10, 150, 38, 10, 38};
        return {b};
    }
};

// Median latency of sequential "/ocr-raw" requests against a server over the engine.
struct HttpRun {
    double medianMs = 0;
    double perSecond = 0;
    int failures = 0;
};

HttpRun measureHttp(const std::shared_ptr<EngineHolder> &engine, const QByteArray &png, int requests)
{
    OcrHttpServer server(0, engine);
    HttpRun run;
    if (!server.start()) {
        run.failures = requests;
        return run;
    }
    const quint16 port = server.port();
    std::vector<double> latencies;
    auto client = std::async(std::launch::async, [&] {
        for (int i = 0; i < 5; ++i)
            postOnce(port, png);
        QElapsedTimer total;
        total.start();
        for (int i = 0; i < requests; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!postOnce(port, png))
                ++run.failures;
            latencies.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return total.nsecsElapsed() / 1e9;
    });
    while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    run.perSecond = requests / client.get();
    run.medianMs = median(latencies);
    return run;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(5, atoi(argv[1])) : 100;
    const QByteArray png = smallTextPng();
    if (argc > 2) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (out.open(QIODevice::WriteOnly))
            out.write(png);
    }
    auto engine = std::make_shared<EngineHolder>();
    if (!engine->init())
        return 4;

    // Direct: the engine reads the decoded picture, as the route has it after decoding; the
    // decoding is part of the service's overhead.
    const EngineInput input = engineInput(QImage::fromData(png));
    for (int i = 0; i < 5; ++i)
        engine->recognize(input.pixels());
    std::vector<double> direct;
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer t;
        t.start();
        engine->recognize(input.pixels());
        direct.push_back(t.nsecsElapsed() / 1e6);
    }

    const HttpRun real = measureHttp(engine, png, requests);
    const HttpRun bare = measureHttp(std::make_shared<InstantEngine>(), png, requests * 5);

    const double d = median(direct);
    std::printf("image: %d bytes PNG, %d requests\n", png.size(), requests);
    std::printf("direct recognition median:          %.2f ms\n", d);
    std::printf("/ocr-raw median latency:            %.2f ms (sequential, %.1f requests/s, %d failures)\n",
                real.medianMs, real.perSecond, real.failures);
    std::printf("/ocr-raw with an instant engine:    %.3f ms (%.0f requests/s): the service's own time\n",
                bare.medianMs, bare.perSecond);
    std::printf("service overhead beyond recognition: %.1f %%\n", d > 0 ? 100.0 * bare.medianMs / d : 0.0);
    return real.failures || bare.failures ? 1 : 0;
}
